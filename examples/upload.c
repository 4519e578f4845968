/* Blocking calls: uploads a file into a remote directory, then lists that directory. */
#include <kestorin/sftp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* expectedFingerprint;

/* Without this check, any machine on the way could pose as the server. */
static int OnHostFingerprint(SftpHandle sftp, const char* fingerprint, int* accept) {
  (void)sftp;
  *accept = strcmp(fingerprint, expectedFingerprint) == 0;
  if (!*accept) fprintf(stderr, "Unexpected host key: %s\n", fingerprint);
  return 0;
}

static int OnListItem(SftpHandle sftp, const char* lines) {
  (void)sftp;
  /* Unlike puts, fputs adds no line break, so the output has just those that the text brings. */
  fputs(lines, stdout);
  return 0;
}

/* Expects a failure code. For SFTP_ERR_SERVER the explanation comes from the server's own error
   text, for other codes from the library's. Both are asked of the handle, so this must run before
   Sftp_Destroy. */
static void Report(SftpHandle sftp, uint32_t result) {
  char text[256] = "";
  int size = sizeof text;
  if (result == SFTP_ERR_SERVER) {
    Sftp_GetServerErrorText(sftp, text, &size);
  } else {
    Sftp_GetErrorText(sftp, (uint16_t)result, text, &size);
  }
  fprintf(stderr, "Error %lu: %s\n", (unsigned long)result, text);
}

int main(int argc, char** argv) {
  /* The handlers left out are null. Done is not needed, because main takes each outcome from a
     return value. */
  static const SftpEvents events = {.HostFingerprint = OnHostFingerprint, .ListItem = OnListItem};
  if (argc != 8) {
    fprintf(stderr, "usage: %s HOST PORT LOGIN KEY_FILE 'SHA1 xx:xx:...' FILE REMOTE_DIRECTORY\n",
            argv[0]);
    return EXIT_FAILURE;
  }
  const char *keyFile = argv[4], *file = argv[6], *directory = argv[7];
  expectedFingerprint = argv[5];

  SftpHandle sftp = Sftp_Create(&events);
  if (!sftp) return EXIT_FAILURE;
  Sftp_SetHostname(sftp, argv[1]);
  Sftp_SetPort(sftp, (uint32_t)atoi(argv[2]));
  Sftp_SetLogin(sftp, argv[3]);
  Sftp_SetAuthentication(sftp, SFTP_AUTH_PUBLIC_KEY);
  /* Must precede Sftp_Connect: from there on main relies on a call returning only when its work is
     finished, and runs no message loop. */
  Sftp_SetBlocking(sftp, 1);

  /* The first failure skips the calls behind it and keeps its code in result, which then serves
     both Report and the exit status. */
  uint32_t result = Sftp_LoadPrivateKey(sftp, keyFile, "");
  if (result == SFTP_OK) result = Sftp_Connect(sftp);
  if (result == SFTP_OK) result = Sftp_PutFile(sftp, file, directory);
  if (result == SFTP_OK) result = Sftp_ListDir(sftp, directory);
  if (result != SFTP_OK) Report(sftp, result);

  Sftp_Destroy(sftp);
  return result == SFTP_OK ? EXIT_SUCCESS : EXIT_FAILURE;
}
