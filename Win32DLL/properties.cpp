// The exports that make a component, and those that read and set its properties.

#include "Component/keys/private_key.h"
#include "Win32DLL/arguments.h"

using namespace kestorin;

// There is no component for Call to guard yet, so exceptions are caught here and null is the one
// sign of failure. A caller that goes on with the null handle gets SFTP_ERR_NULL_HANDLE from the
// exports that return a code.
SftpHandle Sftp_Create(const SftpEvents* events) {
  try {
    return CqelSFTPCom::Create(events);
  } catch (...) {
    return nullptr;
  }
}

// Call's own reference is declared before its lock, so the lock is released first and the
// reference dropped last. The component, and the mutex in it, therefore outlive the turn even when
// Destroy gives up the other references. A null handle does nothing, and the result is discarded.
void Sftp_Destroy(SftpHandle handle) { Call(handle, &CqelSFTPCom::Destroy); }

// The text is converted inside Call, when the component takes the argument, so a malformed name
// comes back as SFTP_ERR_INVALID_ARGUMENT before SetHostname runs. Null is treated as empty text.
uint32_t Sftp_SetHostname(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetHostname, Utf8(text));
}

// The size counts the terminator. For "host" with *size at 4, the result is
// SFTP_ERR_BUFFER_TOO_SMALL, *size becomes 5 and the buffer is left alone, so a first call with
// *size at 0 asks for the room needed. An empty value succeeds and reports 0, not 1, with a
// terminator written if there is room for it.
uint32_t Sftp_GetHostname(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetHostname, buffer, size);
}

uint32_t Sftp_SetPort(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetPort, value);
}

// A null pointer is refused before the component is asked, though a null handle is reported first.
// If the call fails, *value keeps what it held.
uint32_t Sftp_GetPort(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetPort, value);
}

// Any nonzero int counts as true, so 2 does the same as 1.
uint32_t Sftp_SetUseIPv6(SftpHandle handle, int value) {
  return Call(handle, &CqelSFTPCom::SetUseIPv6, value != 0);
}

uint32_t Sftp_GetUseIPv6(SftpHandle handle, int* value) {
  return GetNumber(handle, &CqelSFTPCom::GetUseIPv6, value);
}

uint32_t Sftp_SetLogin(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetLogin, Utf8(text));
}

uint32_t Sftp_GetLogin(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetLogin, buffer, size);
}

uint32_t Sftp_SetPassword(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetPassword, Utf8(text));
}

uint32_t Sftp_GetPassword(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetPassword, buffer, size);
}

uint32_t Sftp_SetAuthentication(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetAuthentication, value);
}

uint32_t Sftp_GetAuthentication(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetAuthentication, value);
}

// The key is imported and set within one turn, so no other thread's export that goes through Call
// comes between the two steps. The strings are captured as pointers and used before Call returns,
// so the caller may free them afterwards.
uint32_t Sftp_LoadPrivateKey(SftpHandle handle, const char* fileNameOrText,
                             const char* passphrase) {
  return Call(handle, [=](CqelSFTPCom& component) {
    Buffer blob;
    if (const uint32_t failure = ImportPrivateKey(fileNameOrText, passphrase, blob)) {
      // An import failure goes through SetError, so that the component learns of it, and
      // SetPrivateKey is not reached.
      return component.SetError(failure);
    }
    // This enters Call a second time on the same thread while the outer call still has the turn,
    // so the lock behind Turns() has to be one that its holder can take again. The blob is freed
    // on return; by then its bytes have gone into the variant that Sftp_SetPrivateKey builds.
    return Sftp_SetPrivateKey(handle, blob.Ptr(), static_cast<int>(blob.Length()));
  });
}

uint32_t Sftp_SetPrivateKey(SftpHandle handle, const uint8_t* data, int length) {
  // Null data is a valid request, not an error: the component gets a missing value and the length
  // is ignored. That differs from a real pointer with length 0, which gives an empty byte array.
  if (!data) return Call(handle, &CqelSFTPCom::SetPrivateKey, MissingVariant());
  // This must come before the span is made, where -1 would turn into an enormous unsigned length.
  if (length < 0) return InvalidArgument(handle);
  // The array is built inside the guard, so an exception thrown while allocating becomes a result
  // code. The variant owns the array and outlasts the SetPrivateKey call.
  return Call(handle, [=](CqelSFTPCom& component) -> uint32_t {
    OwnedVariant key;
    if (!MakeByteArray(Bytes(data, length), key)) return SFTP_ERR_NOT_ENOUGH_MEMORY;
    return component.SetPrivateKey(key);
  });
}

// The key may be held as bytes or as text, and both come out as plain bytes with no terminator, so
// the caller has to go by *size. A key of 1200 bytes with room for 1000 gives
// SFTP_ERR_BUFFER_TOO_SMALL and sets *size to 1200.
uint32_t Sftp_GetPrivateKey(SftpHandle handle, uint8_t* buffer, int* size) {
  if (!size) return InvalidArgument(handle);
  return Call(handle, [=](CqelSFTPCom& component) -> uint32_t {
    OwnedVariant key;
    if (const uint32_t failure = component.GetPrivateKey(key)) return failure;
    if (const auto bytes = ByteArrayOf(key)) return CopyOut(*bytes, buffer, *size);
    if (const auto text = TextOf(key)) {
      // The temporary string lives until the end of this statement, which is long enough for
      // CopyOut. Keeping the span in a variable for later use could leave it pointing at freed
      // memory.
      return CopyOut(AsBytes(CComBSTR2(*text).ToAnsi()), buffer, *size);
    }
    // A variant that is neither a byte array nor text ends here, with *size unchanged.
    return SFTP_ERR_KEY_TYPE;
  });
}

uint32_t Sftp_SetClientName(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetClientName, Utf8(text));
}

uint32_t Sftp_GetClientName(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetClientName, buffer, size);
}

uint32_t Sftp_SetTimeout(SftpHandle handle, int16_t value) {
  return Call(handle, &CqelSFTPCom::SetTimeout, value);
}

uint32_t Sftp_GetTimeout(SftpHandle handle, int16_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetTimeout, value);
}

uint32_t Sftp_SetKeepAlives(SftpHandle handle, int16_t value) {
  return Call(handle, &CqelSFTPCom::SetKeepAlives, value);
}

uint32_t Sftp_GetKeepAlives(SftpHandle handle, int16_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetKeepAlives, value);
}

uint32_t Sftp_SetProxyType(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetProxyType, value);
}

uint32_t Sftp_GetProxyType(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetProxyType, value);
}

// The name is read in the ANSI code page, unlike the host name of the server itself.
uint32_t Sftp_SetProxyHostname(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetProxyHostname, Ansi(text));
}

// The text comes back as UTF-8 although the setter takes ANSI. With code page 1252, é goes in as
// the one byte E9 and comes out as C3 A9, so *size is 3 with the terminator. A buffer measured by
// the text that was set can be too small.
uint32_t Sftp_GetProxyHostname(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetProxyHostname, buffer, size);
}

uint32_t Sftp_SetProxyPort(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetProxyPort, value);
}

uint32_t Sftp_GetProxyPort(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetProxyPort, value);
}

uint32_t Sftp_SetProxyLogin(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetProxyLogin, Ansi(text));
}

uint32_t Sftp_GetProxyLogin(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetProxyLogin, buffer, size);
}

// The proxy password is UTF-8 while the proxy login is ANSI, so a caller with code page 1252 has
// to encode the two differently when they hold non-ASCII characters.
uint32_t Sftp_SetProxyPassword(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetProxyPassword, Utf8(text));
}

uint32_t Sftp_GetProxyPassword(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetProxyPassword, buffer, size);
}

uint32_t Sftp_SetEncryption(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetEncryption, value);
}

uint32_t Sftp_GetEncryption(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetEncryption, value);
}

uint32_t Sftp_SetEncryptionList(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetEncryptionList, Utf8(text));
}

uint32_t Sftp_GetEncryptionList(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetEncryptionList, buffer, size);
}

uint32_t Sftp_SetHMacList(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetHMacList, Utf8(text));
}

uint32_t Sftp_GetHMacList(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetHMacList, buffer, size);
}

uint32_t Sftp_SetKeyExchangeList(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetKeyExchangeList, Utf8(text));
}

uint32_t Sftp_GetKeyExchangeList(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetKeyExchangeList, buffer, size);
}

uint32_t Sftp_SetKeySignatureList(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetKeySignatureList, Utf8(text));
}

uint32_t Sftp_GetKeySignatureList(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetKeySignatureList, buffer, size);
}

uint32_t Sftp_SetCompression(SftpHandle handle, uint16_t value) {
  return Call(handle, &CqelSFTPCom::SetCompression, value);
}

uint32_t Sftp_GetCompression(SftpHandle handle, uint16_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetCompression, value);
}

uint32_t Sftp_SetFIPS(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetFIPS, Utf8(text));
}

uint32_t Sftp_GetFIPS(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetFIPS, buffer, size);
}

// Nonzero is reduced to true here, as with the other switches, so the component sees a bool.
uint32_t Sftp_SetBlocking(SftpHandle handle, int value) {
  return Call(handle, &CqelSFTPCom::SetBlocking, value != 0);
}

uint32_t Sftp_GetBlocking(SftpHandle handle, int* value) {
  return GetNumber(handle, &CqelSFTPCom::GetBlocking, value);
}

uint32_t Sftp_SetResume(SftpHandle handle, int value) {
  return Call(handle, &CqelSFTPCom::SetResume, value != 0);
}

uint32_t Sftp_GetResume(SftpHandle handle, int* value) {
  return GetNumber(handle, &CqelSFTPCom::GetResume, value);
}

uint32_t Sftp_SetTransferMode(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetTransferMode, value);
}

uint32_t Sftp_GetTransferMode(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetTransferMode, value);
}

uint32_t Sftp_SetBufferSize(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetBufferSize, value);
}

uint32_t Sftp_GetBufferSize(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetBufferSize, value);
}

uint32_t Sftp_SetMaxLookAhead(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetMaxLookAhead, value);
}

uint32_t Sftp_GetMaxLookAhead(SftpHandle handle, uint32_t* value) {
  // A null pointer is tolerated here, where the other number getters answer
  // SFTP_ERR_INVALID_ARGUMENT. The value lands in this local instead, which lives until GetNumber
  // has returned.
  uint32_t unwanted;
  return GetNumber(handle, &CqelSFTPCom::GetMaxLookAhead, value ? value : &unwanted);
}

uint32_t Sftp_SetMaxTransferRate(SftpHandle handle, int32_t value) {
  return Call(handle, &CqelSFTPCom::SetMaxTransferRate, value);
}

uint32_t Sftp_GetMaxTransferRate(SftpHandle handle, int32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetMaxTransferRate, value);
}

uint32_t Sftp_SetTimezone(SftpHandle handle, uint32_t value) {
  return Call(handle, &CqelSFTPCom::SetTimezone, value);
}

uint32_t Sftp_GetTimezone(SftpHandle handle, uint32_t* value) {
  return GetNumber(handle, &CqelSFTPCom::GetTimezone, value);
}

uint32_t Sftp_SetLocalPath(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetLocalPath, Utf8(text));
}

uint32_t Sftp_GetLocalPath(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetLocalPath, buffer, size);
}

uint32_t Sftp_SetRemotePath(SftpHandle handle, const char* text) {
  return Call(handle, &CqelSFTPCom::SetRemotePath, Utf8(text));
}

uint32_t Sftp_GetRemotePath(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetRemotePath, buffer, size);
}

uint32_t Sftp_SetTag(SftpHandle handle, const VARIANT* value) {
  if (!value) return InvalidArgument(handle);
  // Call takes its arguments by value, so this copies the VARIANT structure but not a string or
  // object that it points to. The caller's variant must stay intact until the call returns.
  return Call(handle, &CqelSFTPCom::SetTag, *value);
}

uint32_t Sftp_GetTag(SftpHandle handle, VARIANT* value) {
  if (!value) return InvalidArgument(handle);
  // Without std::ref, Call would hold a copy, GetTag would fill that copy, and the caller's
  // variant would stay as it was, with SFTP_OK as the result.
  return Call(handle, &CqelSFTPCom::GetTag, std::ref(*value));
}

// Even a plain query waits for its turn in Call, so a thread that polls the state can be held up
// while another thread is inside an export.
uint32_t Sftp_GetState(SftpHandle handle, uint32_t* state) {
  return GetNumber(handle, &CqelSFTPCom::GetState, state);
}

uint32_t Sftp_GetStateText(SftpHandle handle, int state, char* buffer, int* size) {
  // GetText calls its getter with the component alone, so the extra argument is captured in a
  // lambda, which also wraps it in the variant that GetStateText takes.
  const auto text = [=](CqelSFTPCom& component) {
    return component.GetStateText(Int32Variant(state));
  };
  return GetText(handle, text, buffer, size);
}

// Null pointers and malformed text are refused before the component's method runs, so such a
// refusal shows in the result of the call itself and is not recorded here by that call.
uint32_t Sftp_GetLastError(SftpHandle handle, uint16_t* code) {
  return GetNumber(handle, &CqelSFTPCom::GetLastError, code);
}

uint32_t Sftp_GetErrorText(SftpHandle handle, uint16_t code, char* buffer, int* size) {
  // The text depends on the code alone and the component is unused, yet the call still goes
  // through GetText, so it needs a valid handle and waits for its turn.
  const auto text = [=](CqelSFTPCom&) { return CqelSFTPCom::GetErrorText(code); };
  return GetText(handle, text, buffer, size);
}

uint32_t Sftp_GetServerErrorCode(SftpHandle handle, uint16_t* status) {
  return GetNumber(handle, &CqelSFTPCom::GetServerErrorCode, status);
}

uint32_t Sftp_GetServerErrorText(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetServerErrorText, buffer, size);
}

uint32_t Sftp_GetListItem(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetListItem, buffer, size);
}

uint32_t Sftp_GetRemoteIdentification(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetRemoteIdentification, buffer, size);
}

uint32_t Sftp_GetExtensions(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetExtensions, buffer, size);
}

uint32_t Sftp_GetTransferTime(SftpHandle handle, uint32_t* seconds) {
  return GetNumber(handle, &CqelSFTPCom::GetTransferTime, seconds);
}

uint32_t Sftp_GetTransferRate(SftpHandle handle, uint32_t* bytesPerSecond) {
  return GetNumber(handle, &CqelSFTPCom::GetTransferRate, bytesPerSecond);
}

uint32_t Sftp_GetMyHostname(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetMyHostname, buffer, size);
}

uint32_t Sftp_GetMyIP(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetMyIP, buffer, size);
}

// The version is read through a component too, so a null handle gives SFTP_ERR_NULL_HANDLE rather
// than a version.
uint32_t Sftp_GetVersion(SftpHandle handle, char* buffer, int* size) {
  return GetText(handle, &CqelSFTPCom::GetVersion, buffer, size);
}
