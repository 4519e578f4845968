// The file calls that work on an open file.
#include "Platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "Platform/posix/clock.h"
#include "Platform/posix/errors.h"
#include "Platform/posix/paths.h"

using namespace kestorin::posix;

static_assert(sizeof(off_t) == 8, "files may be larger than 4 GiB");

namespace {

struct File {
  int descriptor;
  std::string path;
};

int DescriptorOf(HANDLE file) { return static_cast<File*>(file)->descriptor; }

int OpenFlags(DWORD access, DWORD disposition) {
  // Without O_NONBLOCK a FIFO or a terminal could keep the thread, and its message loop, for ever.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (access == 0) flags |= O_PATH;
  if (access & GENERIC_WRITE) flags |= access & GENERIC_READ ? O_RDWR : O_WRONLY;
  if (disposition != OPEN_EXISTING) flags |= O_CREAT;
  if (disposition == CREATE_ALWAYS) flags |= O_TRUNC;
  return flags;
}

bool IsAcceptable(int descriptor, DWORD flags) {
  struct stat status;
  if (fstat(descriptor, &status) != 0 || S_ISFIFO(status.st_mode)) return false;
  return !S_ISDIR(status.st_mode) || flags & FILE_FLAG_BACKUP_SEMANTICS;
}

// The kernel's own files, as under /proc and /sys, look regular but make their content up when
// read. They take no blocks, and their data does not end where their size says.
bool HasTrueSize(int descriptor, const struct stat& status) {
  if (status.st_blocks > 0 || (fcntl(descriptor, F_GETFL) & O_ACCMODE) == O_WRONLY) return true;
  const off_t lastByte = status.st_size > 0 ? 1 : 0;
  char probe;
  return TEMP_FAILURE_RETRY(pread(descriptor, &probe, 1, status.st_size - lastByte)) == lastByte;
}

BOOL ReportCount(ssize_t result, DWORD* count) {
  *count = result < 0 ? 0 : static_cast<DWORD>(result);
  return result >= 0 || FailWithErrno();
}

timespec TimeToSet(const FILETIME* timeOrNull) {
  return timeOrNull ? ToTimespec(*timeOrNull) : timespec{0, UTIME_OMIT};
}

}  // namespace

HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD, void*, DWORD disposition, DWORD flags,
                   HANDLE) {
  auto file = std::make_unique<File>(File{-1, ToSystemPath(path)});
  file->descriptor =
      TEMP_FAILURE_RETRY(open(file->path.c_str(), OpenFlags(access, disposition), DEFFILEMODE));
  if (file->descriptor < 0) {
    FailWithErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (!IsAcceptable(file->descriptor, flags)) {
    close(file->descriptor);
    Fail(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return file.release();
}

BOOL CloseHandle(HANDLE file) {
  const std::unique_ptr<File> owned(static_cast<File*>(file));
  // Not repeated after EINTR: the descriptor is gone by then, and may be another thread's.
  return close(owned->descriptor) == 0 || errno == EINTR || FailWithErrno();
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* count, void*) {
  return ReportCount(TEMP_FAILURE_RETRY(read(DescriptorOf(file), buffer, size)), count);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* count, void*) {
  return ReportCount(TEMP_FAILURE_RETRY(write(DescriptorOf(file), buffer, size)), count);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER position, LARGE_INTEGER* newPosition, DWORD) {
  const off_t reached = lseek(DescriptorOf(file), position.QuadPart, SEEK_SET);
  if (reached < 0) return FailWithErrno();
  if (newPosition) newPosition->QuadPart = reached;
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  struct stat status;
  const bool ordinary = fstat(DescriptorOf(file), &status) == 0 && S_ISREG(status.st_mode) &&
                        HasTrueSize(DescriptorOf(file), status);
  return ordinary ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  struct stat status;
  if (fstat(DescriptorOf(file), &status) != 0) return FailWithErrno();
  size->QuadPart = status.st_size;
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME*, FILETIME* access, FILETIME* write) {
  struct stat status;
  if (fstat(DescriptorOf(file), &status) != 0) return FailWithErrno();
  if (access) *access = ToFileTime(status.st_atim);
  if (write) *write = ToFileTime(status.st_mtim);
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  const timespec times[] = {TimeToSet(access), TimeToSet(write)};
  return futimens(DescriptorOf(file), times) == 0 || FailWithErrno();
}

DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* path, DWORD room, DWORD) {
  char resolved[PATH_MAX];
  if (!realpath(static_cast<File*>(file)->path.c_str(), resolved)) return FailWithErrno();
  return ReturnPath(resolved, path, room);
}
