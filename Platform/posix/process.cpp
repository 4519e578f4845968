// The thread's identity, its last error, and the messages for error codes.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "Platform/base.h"
#include "Platform/posix/errors.h"

namespace {

// Several numbers may share a code: EPERM and EISDIR both become ERROR_ACCESS_DENIED, which leads
// back to EACCES, the first row with that code.
struct ErrorPair {
  DWORD code;
  int number;
};

// Read in both directions; the first row that matches counts.
constexpr ErrorPair kErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},      {ERROR_PATH_NOT_FOUND, ENOTDIR},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE}, {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_ACCESS_DENIED, EPERM},        {ERROR_ACCESS_DENIED, EISDIR},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},   {ERROR_GEN_FAILURE, EIO},
    {ERROR_INVALID_PARAMETER, EINVAL},   {ERROR_DISK_FULL, ENOSPC},
    {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
};

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

namespace kestorin::posix {

BOOL Fail(DWORD code) {
  lastError = code;
  return FALSE;
}

// Call this straight after the failing call, before anything else can change errno. A number
// without a row becomes ERROR_GEN_FAILURE.
BOOL FailWithErrno() {
  for (const auto& [code, number] : kErrors) {
    if (number == errno) return Fail(code);
  }
  return Fail(ERROR_GEN_FAILURE);
}

}  // namespace kestorin::posix

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD GetCurrentThreadId() {
  thread_local const auto id = static_cast<DWORD>(gettid());  // Asked for on every pump pass.
  return id;
}

DWORD FormatMessageA(DWORD, const void*, DWORD code, DWORD, char* buffer, DWORD size, void*) {
  for (const ErrorPair& pair : kErrors) {
    if (pair.code != code) continue;
    char scratch[128];
    // This strerror_r returns the text's address, which need not be in `scratch`, so only the
    // returned pointer may be used.
    const std::string_view message = strerror_r(pair.number, scratch, sizeof scratch);
    // A text of exactly `size` characters is refused too, since the NUL needs a place.
    if (message.size() >= size) return kestorin::posix::Fail(ERROR_INSUFFICIENT_BUFFER);
    buffer[message.copy(buffer, size)] = '\0';
    return static_cast<DWORD>(message.size());
  }
  // A code without a row gives no text and leaves the last error as it was.
  return 0;
}
