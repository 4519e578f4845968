// Conversions between UTF-16 and the code pages. On Linux every code page is UTF-8.
#pragma once

#include "Platform/base.h"

#ifndef _WIN32

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// A length of -1 takes the text with its NUL, and a room of 0 only counts. What is not well formed
// becomes U+FFFD, or with MB_ERR_INVALID_CHARS fails with ERROR_NO_UNICODE_TRANSLATION. As on
// Windows, CP_UTF8 itself takes no default character and no flag but WC_ERR_INVALID_CHARS, which
// fails on a lone surrogate; the ANSI code pages take WC_NO_BEST_FIT_CHARS and tell of a lone
// surrogate through the default character.
extern "C" {
// The ANSI code page, which here is UTF-8.
KESTORIN_PLATFORM_API UINT GetACP();
KESTORIN_PLATFORM_API int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text,
                                              int length, WCHAR* output, int room);
KESTORIN_PLATFORM_API int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text,
                                              int length, char* output, int room,
                                              const char* defaultChar, BOOL* usedDefaultChar);
}

#endif
