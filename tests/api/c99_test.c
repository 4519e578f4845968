/* The library as a C99 application first meets it: defaults, texts, refusals and Tag. */
#include <kestorin/sftp.h>
#include <stdio.h>
#include <string.h>

/* Runs each test on a handle of its own and counts the checks that do not hold, without stopping
   at the first. The checking macros take the handle from a variable named sftp at the place of
   use, and they fill the output beforehand, so that a getter that reports success without writing
   is found out. No test gets as far as a connection: the one Connect is refused for want of
   credentials. */
static int failures;

static void Check(int holds, const char* what, int line) {
  if (holds) return;
  printf("line %d: %s does not hold\n", line, what);
  ++failures;
}

/* A macro, so that the line and the text are those of the caller. For a getter taken from an array
   the text says only zeroes[i], not which one it was. */
#define CHECK(condition) Check(condition, #condition, __LINE__)

/* The type has to be the one that the getter's pointer expects, since they differ in width. An
   expected value of 77 would prove nothing. */
#define CHECK_NUMBER(getter, type, expected)                       \
  do {                                                             \
    type value = 77;                                               \
    CHECK(getter(sftp, &value) == SFTP_OK && value == (expected)); \
  } while (0)

/* The arguments in front of the buffer come last. */
#define CHECK_TEXT(expected, getter, ...)                                               \
  do {                                                                                  \
    char got[100] = "unwritten";                                                        \
    int gotSize = sizeof got;                                                           \
    CHECK(getter(__VA_ARGS__, got, &gotSize) == SFTP_OK && strcmp(got, expected) == 0); \
  } while (0)

static void Defaults(SftpHandle sftp) {
  uint32_t (*const emptyTexts[])(SftpHandle, char*, int*) = {Sftp_GetHostname,
                                                             Sftp_GetLogin,
                                                             Sftp_GetPassword,
                                                             Sftp_GetProxyHostname,
                                                             Sftp_GetProxyLogin,
                                                             Sftp_GetProxyPassword,
                                                             Sftp_GetFIPS,
                                                             Sftp_GetLocalPath,
                                                             Sftp_GetRemotePath,
                                                             Sftp_GetListItem,
                                                             Sftp_GetExtensions,
                                                             Sftp_GetServerErrorText,
                                                             Sftp_GetRemoteIdentification};
  /* Only getters of a uint32_t fit in here; those of other widths are checked one by one below. */
  uint32_t (*const zeroes[])(SftpHandle, uint32_t*) = {
      Sftp_GetState,    Sftp_GetBufferSize,   Sftp_GetEncryption,   Sftp_GetProxyType,
      Sftp_GetTimezone, Sftp_GetTransferMode, Sftp_GetTransferTime, Sftp_GetTransferRate};
  int room = 0;

  for (size_t i = 0; i < sizeof emptyTexts / sizeof *emptyTexts; ++i) {
    CHECK_TEXT("", emptyTexts[i], sftp);
  }
  for (size_t i = 0; i < sizeof zeroes / sizeof *zeroes; ++i) CHECK_NUMBER(zeroes[i], uint32_t, 0);
  CHECK_NUMBER(Sftp_GetPort, uint32_t, 22);
  CHECK_NUMBER(Sftp_GetProxyPort, uint32_t, 1080);
  CHECK_NUMBER(Sftp_GetAuthentication, uint32_t, SFTP_AUTH_PASSWORD);
  CHECK_NUMBER(Sftp_GetTimeout, int16_t, 120);
  CHECK_NUMBER(Sftp_GetKeepAlives, int16_t, 0);
  CHECK_NUMBER(Sftp_GetBlocking, int, 0);
  CHECK_NUMBER(Sftp_GetResume, int, 0);
  CHECK_NUMBER(Sftp_GetUseIPv6, int, 0);
  CHECK_NUMBER(Sftp_GetMaxTransferRate, int32_t, 0);
  CHECK_NUMBER(Sftp_GetCompression, uint16_t, 0);
  CHECK_NUMBER(Sftp_GetLastError, uint16_t, 0);
  CHECK_NUMBER(Sftp_GetServerErrorCode, uint16_t, 0);
  CHECK_TEXT("Kestorin 3.8.8.222", Sftp_GetClientName, sftp);
  CHECK_TEXT("3.8.8.222 (DLL)", Sftp_GetVersion, sftp);
  /* With no room the call tells the size needed. More than 1 means that there is a name besides
     the terminating zero. */
  CHECK(Sftp_GetMyHostname(sftp, NULL, &room) == SFTP_ERR_BUFFER_TOO_SMALL && room > 1);
}

static void TextsOut(SftpHandle sftp) {
  char text[8] = "#######";
  int size = 5;

  /* Four characters, but five bytes in UTF-8, and six with the terminating zero. Sizes are counted
     in bytes. */
  CHECK(Sftp_SetLogin(sftp, "caf\xC3\xA9") == SFTP_OK);
  /* A buffer that is one byte short is left untouched, rather than given a text cut in the middle
     of a character. */
  CHECK(Sftp_GetLogin(sftp, text, &size) == SFTP_ERR_BUFFER_TOO_SMALL && size == 6 && *text == '#');
  /* Uses the size that the refused call has just stored, as an application would. */
  CHECK(Sftp_GetLogin(sftp, text, &size) == SFTP_OK && size == 6);
  /* The seventh byte is still '#', so nothing was written past the terminating zero. */
  CHECK(memcmp(text, "caf\xC3\xA9\0#", 7) == 0);
  /* A negative size has to count as too small, not as a huge unsigned one. */
  size = -1;
  CHECK(Sftp_GetLogin(sftp, text, &size) == SFTP_ERR_BUFFER_TOO_SMALL && size == 6);
  size = 100;
  CHECK(Sftp_GetLogin(sftp, NULL, &size) == SFTP_OK && size == 6);

  CHECK(Sftp_SetLogin(sftp, NULL) == SFTP_OK);
  size = 0;
  /* An empty text needs no room at all and reports 0, not 1 for its terminating zero. The 'c' left
     from before shows that nothing was written. */
  CHECK(Sftp_GetLogin(sftp, text, &size) == SFTP_OK && size == 0 && *text == 'c');
  size = 1;
  /* Given one byte, it does write the terminating zero, but the size reported is still 0. */
  CHECK(Sftp_GetLogin(sftp, text, &size) == SFTP_OK && size == 0 && *text == 0);

  CHECK_TEXT("Disconnect: Connection lost.", Sftp_GetErrorText, sftp, 33010);
  CHECK_TEXT("", Sftp_GetErrorText, sftp, 65535);
  CHECK_TEXT("Connected to server - idle", Sftp_GetStateText, sftp, SFTP_STATE_CONNECTED);
  CHECK_TEXT("Unknown state", Sftp_GetStateText, sftp, 9);
  CHECK_TEXT("Unknown state", Sftp_GetStateText, sftp, -1);
}

static void PrivateKeyBytes(SftpHandle sftp) {
  /* The zero in the middle would end the key early if it were handled as text. */
  const uint8_t key[] = {1, 0, 255};
  uint8_t copy[4] = {9, 9, 9, 9};
  int size = 2;

  /* Without a key the size stays as it was, so the 2 still serves as the short buffer further
     down. */
  CHECK(Sftp_GetPrivateKey(sftp, copy, &size) == SFTP_ERR_KEY_TYPE && size == 2);
  CHECK(Sftp_SetPrivateKey(sftp, key, sizeof key) == SFTP_OK);
  /* The refused length must not drop the key: the next call still finds its three bytes. */
  CHECK(Sftp_SetPrivateKey(sftp, key, -1) != SFTP_OK);
  CHECK(Sftp_GetPrivateKey(sftp, copy, &size) == SFTP_ERR_BUFFER_TOO_SMALL && size == 3);
  CHECK(Sftp_GetPrivateKey(sftp, copy, &size) == SFTP_OK && size == 3);
  /* Unlike a text, a key gets no terminating zero, so the fourth byte keeps its 9. */
  CHECK(memcmp(copy, key, sizeof key) == 0 && copy[3] == 9);
  CHECK(Sftp_SetPrivateKey(sftp, NULL, 0) == SFTP_OK);
  CHECK(Sftp_GetPrivateKey(sftp, copy, &size) == SFTP_ERR_KEY_TYPE);
}

static void RefusalsKeepTheOldValue(SftpHandle sftp) {
  CHECK(Sftp_SetCompression(sftp, 9) == SFTP_OK);
  CHECK(Sftp_SetCompression(sftp, 10) == SFTP_ERR_COMPRESSION_LEVEL);
  CHECK_NUMBER(Sftp_GetCompression, uint16_t, 9);
  /* The successful getter in between must not have cleared the error. */
  CHECK_NUMBER(Sftp_GetLastError, uint16_t, SFTP_ERR_COMPRESSION_LEVEL);

  /* Sixteen times these would not fit the channel window. */
  CHECK(Sftp_SetBufferSize(sftp, 0x7FFFFFF) == SFTP_OK);
  /* A value unlike the largest one, so that it is plain below which setting has survived. */
  CHECK(Sftp_SetBufferSize(sftp, 100000) == SFTP_OK);
  CHECK(Sftp_SetBufferSize(sftp, 0x8000000) != SFTP_OK);
  /* Sixteen times this is 2 to the 32nd, which becomes 0 in 32 bits, so a limit checked on such a
     product would let it pass. Sixteen times 0x8000000 is 0x80000000, just above the largest
     signed number. */
  CHECK(Sftp_SetBufferSize(sftp, 0x10000000) != SFTP_OK);
  CHECK(Sftp_SetBufferSize(sftp, 0xFFFFFFFF) != SFTP_OK);
  CHECK_NUMBER(Sftp_GetBufferSize, uint32_t, 100000);

  CHECK(Sftp_Connect(sftp) == SFTP_ERR_NO_CREDENTIALS);
  CHECK(Sftp_ListDir(sftp, "/") == SFTP_ERR_NOT_CONNECTED);
  CHECK_NUMBER(Sftp_GetLastError, uint16_t, SFTP_ERR_NOT_CONNECTED);
  CHECK(Sftp_Disconnect(sftp) == SFTP_OK);
}

static void TagIsCopiedBothWays(SftpHandle sftp) {
  /* The zero inside shows whether the length of the BSTR is kept or the copy stops at the first
     zero. */
  const WCHAR text[] = {'t', 0, 0x263A};
  LONG number = 42;
  VARIANT in, out;
  VariantInit(&in);
  VariantInit(&out);
  CHECK(Sftp_GetTag(sftp, &out) == SFTP_OK && out.vt == VT_EMPTY);

  in.vt = VT_BSTR;
  in.bstrVal = SysAllocStringLen(text, 3);
  CHECK(Sftp_SetTag(sftp, &in) == SFTP_OK);
  /* Frees the caller's string before the tag is read back, so the library has to have its own
     copy. */
  VariantClear(&in);
  CHECK(Sftp_GetTag(sftp, &out) == SFTP_OK && out.vt == VT_BSTR);
  CHECK(SysStringLen(out.bstrVal) == 3 && memcmp(out.bstrVal, text, sizeof text) == 0);

  in.vt = VT_BYREF | VT_I4;
  in.plVal = &number;
  CHECK(Sftp_SetTag(sftp, &in) == SFTP_OK);
  /* The tag was set by reference. It must still give 42, as a plain VT_I4, so the value has to be
     fetched when it is set, not when it is read. */
  number = 0;
  CHECK(Sftp_GetTag(sftp, &out) == SFTP_OK && out.vt == VT_I4 && out.lVal == 42);
}

int main(void) {
  void (*const tests[])(SftpHandle) = {Defaults, TextsOut, PrivateKeyBytes, RefusalsKeepTheOldValue,
                                       TagIsCopiedBothWays};
  for (size_t i = 0; i < sizeof tests / sizeof *tests; ++i) {
    /* Defaults needs a handle that nothing has touched, and the tests after it rely on having no
       key, login or tag from an earlier one. */
    SftpHandle sftp = Sftp_Create(NULL);
    CHECK(sftp != NULL);
    tests[i](sftp);
    Sftp_Destroy(sftp);
  }
  /* Not the count itself, because an exit status may keep only eight bits, and 256 failures would
     then look like success. */
  return failures != 0;
}
