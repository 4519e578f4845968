// Hidden windows, with the messages posted to them and their timers. The loop that delivers these
// is public, in <kestorin/platform.h>.
#pragma once

#include <cstddef>

#include "Platform/base.h"

#ifndef _WIN32

#define CALLBACK

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSA {
  WNDPROC lpfnWndProc;
  HINSTANCE hInstance;
  const char* lpszClassName;
};

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_USERDATA = -21;

extern "C" {
KESTORIN_PLATFORM_API ATOM RegisterClassA(const WNDCLASSA* windowClass);
// Fails while a window of the class exists.
KESTORIN_PLATFORM_API BOOL UnregisterClassA(const char* className, HINSTANCE instance);

// A window belongs to the thread that made it: only that one may destroy it, and it ends with it.
KESTORIN_PLATFORM_API HWND CreateWindowExA(DWORD extendedStyle, const char* className,
                                           const char* title, DWORD style, int x, int y, int width,
                                           int height, HWND parent, void* menu, HINSTANCE instance,
                                           void* creationData);
KESTORIN_PLATFORM_API BOOL DestroyWindow(HWND window);
// 0 when there is no such window.
KESTORIN_PLATFORM_API DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
KESTORIN_PLATFORM_API LONG_PTR GetWindowLongPtrA(HWND window, int index);
KESTORIN_PLATFORM_API LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
// Destroys the window on WM_CLOSE.
KESTORIN_PLATFORM_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);

KESTORIN_PLATFORM_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ticks come as WM_TIMER, and those missed while one waits to be taken are dropped.
KESTORIN_PLATFORM_API UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds,
                                        std::nullptr_t callback);
KESTORIN_PLATFORM_API BOOL KillTimer(HWND window, UINT_PTR id);
}

#endif
