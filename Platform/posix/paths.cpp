// The file calls that work on names: attributes, directories and temporary files.
#include "Platform/posix/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/files.h"
#include "Platform/posix/errors.h"
#include "Platform/posix/unicode.h"

using namespace kestorin::posix;

namespace {

constexpr char32_t kEscapeBase = 0xDC00;

// Only bytes outside ASCII are ever escaped, so no escape can turn into a separator or a dot.
constexpr bool IsEscapedByte(char32_t unit) {
  // Byte 0xE9, for example, travels as U+DCE9, and the accepted range is U+DC80 to U+DCFF.
  return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// As on Windows, a link tells whether it leads to a directory, and exists even if it leads nowhere.
DWORD AttributesAt(int directory, const char* path) {
  struct stat status;
  // The link itself is examined first. A relative path starts from `directory`, which is AT_FDCWD
  // or the descriptor of an open directory.
  if (fstatat(directory, path, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    FailWithErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!S_ISLNK(status.st_mode)) {
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  }
  const bool toDirectory = fstatat(directory, path, &status, 0) == 0 && S_ISDIR(status.st_mode);
  return FILE_ATTRIBUTE_REPARSE_POINT | (toDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0);
}

}  // namespace

namespace kestorin::posix {

std::string ToSystemPath(std::u16string_view path) {
  std::string bytes;
  while (!path.empty()) {
    const char32_t character = TakeUtf16(path);
    if (IsEscapedByte(character)) {
      bytes += static_cast<char>(character - kEscapeBase);
    } else {
      PutUtf8(character == U'\\' ? U'/' : character, bytes);
    }
  }
  return bytes;
}

std::u16string ToWidePath(std::string_view path) {
  std::u16string wide;
  while (!path.empty()) {
    const std::string_view before = path;
    if (const auto character = TakeUtf8(path)) {
      PutUtf16(*character, wide);
      continue;
    }
    // TakeUtf8 has moved `path` past the bytes it could not decode, so the difference from
    // `before` is exactly those bytes, and each becomes a unit of its own.
    for (const unsigned char byte : before.substr(0, before.size() - path.size())) {
      PutUtf16(kEscapeBase + byte, wide);
    }
  }
  return wide;
}

DWORD ReturnPath(std::string_view path, WCHAR* output, DWORD room) {
  const std::u16string wide = ToWidePath(path);
  const auto length = static_cast<DWORD>(wide.size());
  // Equality is too little room because of the NUL. Four units with room for 4 answer 5 and store
  // nothing; with room for 5 they are stored and the answer is 4. An answer below `room` therefore
  // means success.
  if (length >= room) return length + 1;
  output[wide.copy(output, length)] = 0;
  return length;
}

}  // namespace kestorin::posix

DWORD GetFileAttributesW(const WCHAR* path) {
  return AttributesAt(AT_FDCWD, ToSystemPath(path).c_str());
}

BOOL DeleteFileW(const WCHAR* path) {
  // The temporary string lives until the whole expression is done, so errno is read before
  // anything is freed. FailWithErrno answers FALSE, which becomes the result.
  return unlink(ToSystemPath(path).c_str()) == 0 || FailWithErrno();
}

BOOL CreateDirectoryW(const WCHAR* path, void*) {
  return mkdir(ToSystemPath(path).c_str(), ACCESSPERMS) == 0 || FailWithErrno();
}

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* entry) {
  std::string path = ToSystemPath(pattern);
  if (path.ends_with('*')) path.back() = '.';
  DIR* directory = opendir(path.c_str());
  if (!directory) {
    FailWithErrno();
    // ERROR_FILE_NOT_FOUND would mean a directory that is there and has no entries.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) Fail(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The open DIR is itself the search handle, and the caller must end it with FindClose. If the
  // first entry fails, it is closed here instead.
  if (FindNextFileW(directory, entry)) return directory;
  if (GetLastError() == ERROR_NO_MORE_FILES) Fail(ERROR_FILE_NOT_FOUND);
  closedir(directory);
  return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* entry) {
  auto* directory = static_cast<DIR*>(search);
  // readdir answers null both at the end and on an error, and only errno tells them apart, so it
  // must be zero beforehand.
  errno = 0;
  const dirent* found = readdir(directory);
  if (!found) return errno == 0 ? Fail(ERROR_NO_MORE_FILES) : FailWithErrno();
  // An answer of MAX_PATH or more means that nothing was stored. The entry has been consumed all
  // the same, so the next call goes on to the one after it.
  if (ReturnPath(found->d_name, entry->cFileName, MAX_PATH) >= MAX_PATH) {
    return Fail(ERROR_FILENAME_EXCED_RANGE);
  }
  DWORD attributes = AttributesAt(dirfd(directory), found->d_name);
  // An entry that cannot be examined is listed all the same: whoever opens it learns why.
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    attributes = found->d_type == DT_DIR ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  }
  entry->dwFileAttributes = attributes;
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  return closedir(static_cast<DIR*>(search)) == 0 || FailWithErrno();
}

DWORD GetTempPathW(DWORD room, WCHAR* path) {
  const char* chosen = secure_getenv("TMPDIR");
  // An empty TMPDIR counts as unset. secure_getenv also answers null when the program runs with
  // raised privileges.
  std::string directory = chosen && *chosen ? chosen : P_tmpdir;
  if (!directory.ends_with('/')) directory += '/';
  return ReturnPath(directory, path, room);
}

UINT GetTempFileNameW(const WCHAR* directory, const WCHAR* prefix, UINT, WCHAR* path) {
  constexpr std::string_view kExtension = ".tmp";
  std::string name = ToSystemPath(directory);
  if (!name.ends_with('/')) name += '/';
  name.append(ToSystemPath(prefix)).append("XXXXXX").append(kExtension);
  // Tested before the file is made, so that no file is left behind whose name cannot be returned.
  // Filling in the X's does not change the length.
  if (ToWidePath(name).size() >= MAX_PATH) return Fail(ERROR_FILENAME_EXCED_RANGE);
  // The suffix length tells mkostemps where the six X's end: "/tmp" and "ab" give
  // "/tmp/abXXXXXX.tmp". The file is created and stays, which reserves the name after the
  // descriptor is closed.
  const int descriptor = mkostemps(name.data(), kExtension.size(), O_CLOEXEC);
  if (descriptor < 0) return FailWithErrno();
  close(descriptor);
  return ReturnPath(name, path, MAX_PATH);
}
