/*
 * Wraps Win32 file handles for transfers, reading and writing in a loop until the whole request is
 * done. A file counts as open exactly while its handle pointer is non-null; reads, writes and
 * seeks on a closed one report failure. A temporary file owns a path rather than a handle: its
 * content is written through a local file that is closed again, and the file is deleted when the
 * path is given up.
 */
#include "sftp/local_file.h"

#include <algorithm>

#include "Platform/files.h"
#include "sftp/time_zone.h"

namespace kestorin {
namespace {

// The system counts in 32 bits, and network drives refuse very large single calls.
DWORD OneCallSize(size_t size) { return static_cast<DWORD>(std::min<size_t>(size, 1 << 20)); }

// kKeep leaves existing content in place and the position at 0, so a Write without a Seek
// overwrites from the start.
DWORD DispositionOf(LocalFile::Mode mode) {
  if (mode == LocalFile::Mode::kRead) return OPEN_EXISTING;
  return mode == LocalFile::Mode::kReplace ? CREATE_ALWAYS : OPEN_ALWAYS;
}

}  // namespace

void LocalFile::Closer::operator()(HANDLE handle) const { CloseHandle(handle); }

bool LocalFile::Open(const WideString& path, Mode mode) {
  handle_.reset();
  const HANDLE handle =
      CreateFileW(path.c_str(), mode == Mode::kRead ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, DispositionOf(mode),
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null; stored as it is, it would pass
  // for an open file.
  if (handle != INVALID_HANDLE_VALUE) handle_.reset(handle);
  return IsOpen();
}

bool LocalFile::IsOpen() const { return handle_ != nullptr; }

// The pointer gives up the handle before CloseHandle runs, so the destructor does not close it a
// second time.
bool LocalFile::Close() { return !IsOpen() || CloseHandle(handle_.release()); }

std::optional<uint64_t> LocalFile::Size() const {
  if (!IsOpen() || GetFileType(handle_.get()) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_.get(), &size)) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

std::optional<FileTimes> LocalFile::Times() const {
  FILETIME access, modification;
  if (!IsOpen() || !GetFileTime(handle_.get(), nullptr, &access, &modification))
    return std::nullopt;
  return FileTimes{LocalFileTimeToSftpTime(access), LocalFileTimeToSftpTime(modification)};
}

bool LocalFile::Seek(uint64_t position) {
  // The system takes a signed distance, so a position above INT64_MAX would turn negative.
  if (!IsOpen() || position > INT64_MAX) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(handle_.get(), distance, nullptr, FILE_BEGIN);
}

std::optional<size_t> LocalFile::Read(MutableBytes destination) {
  if (!IsOpen()) return std::nullopt;
  MutableBytes rest = destination;
  while (!rest.empty()) {
    DWORD count = 0;
    if (!ReadFile(handle_.get(), rest.data(), OneCallSize(rest.size()), &count, nullptr))
      return std::nullopt;
    // No bytes and no error means the end of the file; the count so far is returned, even if
    // short.
    if (count == 0) break;
    rest = rest.subspan(count);
  }
  return destination.size() - rest.size();
}

bool LocalFile::Write(Bytes bytes) {
  if (!IsOpen()) return false;
  while (!bytes.empty()) {
    DWORD count = 0;
    // Zero bytes written is taken as a failure, since the loop would otherwise make no progress.
    if (!WriteFile(handle_.get(), bytes.data(), OneCallSize(bytes.size()), &count, nullptr) ||
        count == 0)
      return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

void TemporaryFile::Remover::operator()(const WideString* path) const {
  DeleteFileW(path->c_str());
  delete path;
}

bool TemporaryFile::Create(Bytes content) {
  static constexpr WCHAR kPrefix[] = {'q', 'e', 'l', 0};
  path_.reset();
  WCHAR directory[MAX_PATH], name[MAX_PATH];
  const DWORD length = GetTempPathW(MAX_PATH, directory);
  if (length == 0 || length >= MAX_PATH || !GetTempFileNameW(directory, kPrefix, 0, name))
    return false;
  // GetTempFileNameW has already created the file, so it is owned from here on and a failure below
  // deletes it.
  path_.reset(new WideString(name));

  LocalFile file;
  const bool written = file.Open(*path_, LocalFile::Mode::kKeep) && file.Write(content);
  // Windows deletes no file that is still open.
  if (!file.Close() || !written) path_.reset();
  return Exists();
}

bool TemporaryFile::Exists() const { return path_ != nullptr; }

const WideString& TemporaryFile::Path() const {
  static const WideString none;
  return path_ ? *path_ : none;
}

bool SetLocalFileTimes(const WideString& path, FileTimes times) {
  const FILETIME access = UnixTimeToFileTime(times.access);
  const FILETIME modification = UnixTimeToFileTime(times.modification);
  LocalFile file;
  // The creation time is set to the modification time too, and the close must succeed as well.
  return file.Open(path, LocalFile::Mode::kKeep) &&
         SetFileTime(file.handle_.get(), &modification, &access, &modification) && file.Close();
}

}  // namespace kestorin
