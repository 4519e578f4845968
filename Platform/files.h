// Local files and directories, and the rules for their names. On Linux the calls take a backslash
// as well as a slash, and a byte of a name that is not UTF-8 appears as a lone surrogate.
#pragma once

#include <string>
#include <string_view>

#include "Platform/base.h"
#include "Platform/time.h"

#ifdef _WIN32

namespace kestorin {

// Names that differ only in case are one entry.
inline std::wstring FoldFileName(std::wstring_view name) {
  std::wstring folded(name);
  const int length = static_cast<int>(name.size());
  LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), length, folded.data(), length);
  return folded;
}

// Whether the system reads the name as a device, which it does whatever extension follows.
inline bool IsDeviceName(std::wstring_view name) {
  std::wstring stem = FoldFileName(name.substr(0, name.find(L'.')));
  stem.erase(stem.find_last_not_of(L' ') + 1);
  if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT"))) {
    // The superscripts one to three count as digits here.
    return std::wstring_view(L"0123456789\u00B9\u00B2\u00B3").find(stem[3]) != stem.npos;
  }
  return stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL" ||
         stem == L"CONIN$" || stem == L"CONOUT$";
}

// Whether a name without separators means something else than the entry of that name: a drive, a
// stream, a pattern, a device, or the entry without its trailing dots and blanks.
inline bool IsReservedFileName(std::wstring_view name) {
  for (const wchar_t unit : name) {
    if (unit < L' ' || std::wstring_view(L":*?\"<>|").find(unit) != name.npos) return true;
  }
  return name.ends_with(L'.') || name.ends_with(L' ') || IsDeviceName(name);
}

}  // namespace kestorin

#else

namespace kestorin {

inline std::u16string FoldFileName(std::u16string_view name) { return std::u16string(name); }
inline bool IsReservedFileName(std::u16string_view) { return false; }

}  // namespace kestorin

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(-1))

inline constexpr DWORD MAX_PATH = 260;

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD FILE_SHARE_DELETE = 4;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;  // Lets a directory be opened.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;

inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

struct LARGE_INTEGER {
  LONGLONG QuadPart;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  WCHAR cFileName[MAX_PATH];
};

extern "C" {
// Opens regular files and devices, never a pipe. Sharing is not enforced.
KESTORIN_PLATFORM_API HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD sharing,
                                         void* security, DWORD disposition, DWORD flags,
                                         HANDLE model);
KESTORIN_PLATFORM_API BOOL CloseHandle(HANDLE file);
// Either may move fewer bytes than it was asked to.
KESTORIN_PLATFORM_API BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* count,
                                    void* overlapped);
KESTORIN_PLATFORM_API BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* count,
                                     void* overlapped);
KESTORIN_PLATFORM_API BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER position,
                                            LARGE_INTEGER* newPosition, DWORD origin);
// FILE_TYPE_DISK for a file whose size tells how much there is to read.
KESTORIN_PLATFORM_API DWORD GetFileType(HANDLE file);
KESTORIN_PLATFORM_API BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// The creation time is neither read nor set.
KESTORIN_PLATFORM_API BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access,
                                       FILETIME* write);
KESTORIN_PLATFORM_API BOOL SetFileTime(HANDLE file, const FILETIME* creation,
                                       const FILETIME* access, const FILETIME* write);
KESTORIN_PLATFORM_API DWORD GetFinalPathNameByHandleW(HANDLE file, WCHAR* path, DWORD room,
                                                      DWORD flags);

KESTORIN_PLATFORM_API DWORD GetFileAttributesW(const WCHAR* path);
KESTORIN_PLATFORM_API BOOL DeleteFileW(const WCHAR* path);
KESTORIN_PLATFORM_API BOOL CreateDirectoryW(const WCHAR* path, void* security);

// The pattern is a directory, a separator and "*".
KESTORIN_PLATFORM_API HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* entry);
KESTORIN_PLATFORM_API BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* entry);
KESTORIN_PLATFORM_API BOOL FindClose(HANDLE search);

KESTORIN_PLATFORM_API DWORD GetTempPathW(DWORD room, WCHAR* path);
// Creates an empty file that only its owner may read; `path` has room for MAX_PATH units.
KESTORIN_PLATFORM_API UINT GetTempFileNameW(const WCHAR* directory, const WCHAR* prefix,
                                            UINT unique, WCHAR* path);
}

#endif
