/*
 * Splits, creates, lists and resolves local paths, mostly through Win32 calls. Directory creation
 * climbs from the full path to the first ancestor that exists or can be made, then creates the
 * rest on the way down. Handles from the system go to an owner that turns the failure value into
 * null, so that each return closes what was opened and nothing else.
 */
#include "sftp/local_path.h"

#include <algorithm>
#include <memory>

#include "Platform/files.h"

namespace kestorin {
namespace {

constexpr WCHAR kSeparators[] = {'\\', '/', 0};
constexpr size_t kLongestPath = 32'767;  // No platform takes more.

// Takes over a handle as the system answered it: null after a failure.
auto Own(HANDLE handle, decltype(&CloseHandle) close) {
  return std::unique_ptr<void, decltype(close)>(handle == INVALID_HANDLE_VALUE ? nullptr : handle,
                                                close);
}

bool IsDotOrDotDot(WideView name) {
  return (name.size() == 1 || name.size() == 2) && name.front() == '.' && name.back() == '.';
}

enum class Creation { kExists, kNoParent, kFailed };

Creation CreateOneDirectory(const WideString& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return Creation::kExists;
  // Saved before the next system call, which may replace the error.
  const DWORD error = GetLastError();
  // Creation also fails when the directory is there already, or another program made it first; a
  // file of that name does not pass.
  if (KindOfLocalPath(path) == PathKind::kDirectory) return Creation::kExists;
  const bool noParent = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND;
  return noParent ? Creation::kNoParent : Creation::kFailed;
}

// The length of the path without its last name; 0 when only the root would be left, or nothing.
size_t ParentLength(WideView path) {
  const size_t separator = path.find_last_of(kSeparators, path.find_last_not_of(kSeparators));
  return separator == WideView::npos ? 0 : separator;
}

// Windows answers a final path in its extended-length form.
std::string WithoutExtendedPrefix(std::string path) {
  constexpr std::string_view kSharePrefix = "//?/UNC/";
  constexpr std::string_view kDrivePrefix = "//?/";
  // The share prefix is tested first because it begins with the drive prefix: //?/UNC/srv/x
  // becomes //srv/x, where the shorter test would leave UNC/srv/x.
  if (path.starts_with(kSharePrefix)) return path.replace(0, kSharePrefix.size(), 2, '/');
  if (path.starts_with(kDrivePrefix)) return path.substr(kDrivePrefix.size());
  return path;
}

}  // namespace

PathParts SplitLocalPath(std::string_view path) {
  constexpr size_t kNone = std::string_view::npos;
  const std::string_view drive = path.substr(0, path.size() >= 2 && path[1] == ':' ? 2 : 0);
  const std::string_view rest = path.substr(drive.size());
  // A further colon begins the name of a stream, which stays with the extension.
  const std::string_view file = rest.substr(0, rest.find(':'));
  const size_t separator = file.find_last_of("\\/");
  const size_t name = separator == kNone ? 0 : separator + 1;
  const size_t dot = file.rfind('.');
  // A dot counts only within the last name: x.d/file has no extension, while .profile is all
  // extension.
  const size_t extension = dot != kNone && dot >= name ? dot : file.size();
  return {drive, rest.substr(0, name), rest.substr(name, extension - name), rest.substr(extension)};
}

WideString SlashesToBackslashesW(WideString path) {
  std::ranges::replace(path, WCHAR{'/'}, WCHAR{'\\'});
  return path;
}

std::string BackslashesToSlashes(std::string path) {
  std::ranges::replace(path, '\\', '/');
  return path;
}

PathKind KindOfLocalPath(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::kDirectory : PathKind::kFile;
}

bool CreateLocalDirectoryTree(WideString path, bool createParents) {
  if (path.size() > kLongestPath) return false;
  // Up to the first directory that exists or can be made, then down again.
  std::vector<size_t> missing;
  for (WideString ancestor = path;;) {
    const Creation outcome = CreateOneDirectory(ancestor);
    if (outcome == Creation::kExists) break;
    const size_t parent = ParentLength(ancestor);
    if (outcome == Creation::kFailed || !createParents || parent == 0) return false;
    missing.push_back(ancestor.size());
    ancestor.resize(parent);
  }
  // Lengths were noted longest first, so the reverse order makes each parent before its child;
  // with nothing noted the answer is true.
  return std::all_of(missing.rbegin(), missing.rend(), [&](size_t length) {
    return CreateOneDirectory(path.substr(0, length)) == Creation::kExists;
  });
}

std::optional<std::vector<LocalEntry>> ReadLocalDirectory(const WideString& path) {
  if (path.empty()) return std::nullopt;
  WideString pattern = path;
  if (pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';

  std::vector<LocalEntry> entries;
  WIN32_FIND_DATAW found;
  const auto search = Own(FindFirstFileW(pattern.c_str(), &found), FindClose);
  if (!search) {
    // The root of an empty drive lacks even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND && KindOfLocalPath(path) == PathKind::kDirectory)
      return entries;
    return std::nullopt;
  }
  do {
    if (IsDotOrDotDot(found.cFileName)) continue;
    entries.push_back({found.cFileName, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                       (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
  } while (FindNextFileW(search.get(), &found));
  // FindNextFileW also returns false on a real error, and a list cut short must not pass for a
  // whole one.
  if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return entries;
}

std::optional<std::string> ResolveLocalLinks(const WideString& path) {
  // No access rights are asked for, as only the name is wanted; without FILE_FLAG_BACKUP_SEMANTICS
  // a directory could not be opened.
  const auto file =
      Own(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
          CloseHandle);
  if (!file) return std::nullopt;
  // Asked without a buffer, the system answers the room including the terminating null. The second
  // call answers the length without it, so a length of room or more means that the path did not
  // fit.
  const DWORD room = GetFinalPathNameByHandleW(file.get(), nullptr, 0, 0);
  WideString resolved(room, 0);
  const DWORD length = GetFinalPathNameByHandleW(file.get(), resolved.data(), room, 0);
  if (length == 0 || length >= room) return std::nullopt;
  resolved.resize(length);
  return WithoutExtendedPrefix(BackslashesToSlashes(WideToUtf8(resolved)));
}

bool IsPlainLocalName(WideView name) {
  // A separator would lead into another directory, and a null would cut the name short in a system
  // call.
  const auto endsName = [](WCHAR unit) { return unit == '/' || unit == '\\' || unit == 0; };
  return !name.empty() && !IsDotOrDotDot(name) && std::ranges::none_of(name, endsName) &&
         !IsReservedFileName(name);
}

WideString LocalNameKey(WideView name) { return FoldFileName(name); }

}  // namespace kestorin
