// What every platform service shares: handles, the thread's identity and its last error.
#pragma once

#if defined(_WIN32) && !defined(NOMINMAX)
#define NOMINMAX
#endif

#include <kestorin/platform.h>

#ifdef _WIN32

#include <winsock2.h>

// The system's aliases for its A and W calls would rename our members of the same names.
#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory

#else

using HANDLE = void*;
using HINSTANCE = struct HINSTANCE__*;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x0200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD LANG_USER_DEFAULT = 0x0400;

extern "C" {
KESTORIN_PLATFORM_API DWORD GetLastError();
KESTORIN_PLATFORM_API void SetLastError(DWORD code);
KESTORIN_PLATFORM_API DWORD GetCurrentThreadId();
// The system's message for a code, into the caller's buffer: its length, or 0 when there is none.
KESTORIN_PLATFORM_API DWORD FormatMessageA(DWORD flags, const void* source, DWORD code,
                                           DWORD language, char* buffer, DWORD size,
                                           void* arguments);
}

#endif
