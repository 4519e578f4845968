/* What an application needs of the operating system to use Kestorin SFTP: the message loop and the
 * OLE value types.
 *
 * On Windows these are the system's own. On Linux they come from libkestorin_platform.so, with the
 * same names and meaning; wide text is UTF-16 there too, and the ANSI code page is UTF-8.
 */
#ifndef KESTORIN_PLATFORM_H
#define KESTORIN_PLATFORM_H

#ifdef _WIN32

/* Lean, so that <winsock2.h> may still be included afterwards. */
#ifdef WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#undef WIN32_LEAN_AND_MEAN
#endif
#include <oleauto.h>

#else

#include <stddef.h>
#include <stdint.h>

#define KESTORIN_PLATFORM_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types, in the sizes that they have on 64-bit Windows. ---- */

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef LONG HRESULT;
#ifdef __cplusplus
typedef char16_t WCHAR;
#else
typedef uint16_t WCHAR;
#endif

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define SUCCEEDED(result) ((HRESULT)(result) >= 0)
#define FAILED(result) ((HRESULT)(result) < 0)
#define S_OK ((HRESULT)0)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000A)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000D)

/* ---- The message loop. Each thread has a queue of its own. ---- */

typedef struct HWND__* HWND;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
} MSG;

#define WM_QUIT 0x0012
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

/* Waits for the next message; 0 when that is WM_QUIT. */
KESTORIN_PLATFORM_API BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last);
KESTORIN_PLATFORM_API BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last,
                                        UINT flags);
KESTORIN_PLATFORM_API BOOL WaitMessage(void);
KESTORIN_PLATFORM_API BOOL TranslateMessage(const MSG* message);
KESTORIN_PLATFORM_API LRESULT DispatchMessageA(const MSG* message);
KESTORIN_PLATFORM_API void PostQuitMessage(int exitCode);

#define INFINITE 0xFFFFFFFFu
#define QS_ALLINPUT 0x04FF
#define MWMO_INPUTAVAILABLE 0x0004
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

/* A wait with a bound: WAIT_OBJECT_0 when a message arrives, else WAIT_TIMEOUT. With
 * MWMO_INPUTAVAILABLE a message that was looked at before counts too. There are no handles on
 * Linux, so count is 0, and every message wakes the thread. */
KESTORIN_PLATFORM_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, void* const* handles,
                                                        DWORD milliseconds, DWORD wakeMask,
                                                        DWORD flags);

/* ---- OLE strings: UTF-16 with a NUL behind and the length in front. NULL is an empty text. ----
 */

typedef WCHAR* BSTR;

KESTORIN_PLATFORM_API BSTR SysAllocString(const WCHAR* text);
/* With a NULL source these two only make the room. */
KESTORIN_PLATFORM_API BSTR SysAllocStringLen(const WCHAR* text, UINT length);
KESTORIN_PLATFORM_API BSTR SysAllocStringByteLen(const char* bytes, UINT size);
KESTORIN_PLATFORM_API UINT SysStringLen(BSTR text);
KESTORIN_PLATFORM_API UINT SysStringByteLen(BSTR text);
KESTORIN_PLATFORM_API void SysFreeString(BSTR text);

/* ---- OLE values. There are no COM objects on Linux, and arrays have one dimension. ---- */

typedef USHORT VARTYPE;
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13, /* Only ever null. */
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_TYPEMASK = 0x0FFF,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000
};

typedef double DATE; /* Days since 30 December 1899; the fraction is the time of day. */
typedef LONG SCODE;
typedef SHORT VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

typedef struct CY {
  LONGLONG int64; /* In ten-thousandths. */
} CY;

typedef struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND;

#define FADF_BSTR 0x0100
#define FADF_VARIANT 0x0800

typedef struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

typedef struct VARIANT {
  VARTYPE vt;
  __extension__ union {
    char cVal;
    BYTE bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    int intVal;
    UINT uintVal;
    LONGLONG llVal;
    ULONGLONG ullVal;
    float fltVal;
    double dblVal;
    CY cyVal;
    DATE date;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    SAFEARRAY* parray;
    /* With VT_BYREF. */
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    float* pfltVal;
    double* pdblVal;
    DATE* pdate;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    SAFEARRAY** pparray;
    struct VARIANT* pvarVal;
    void* byref;
  };
} VARIANT;

KESTORIN_PLATFORM_API void VariantInit(VARIANT* value);
KESTORIN_PLATFORM_API HRESULT VariantClear(VARIANT* value);
/* These three free what the destination held, so it must be initialised. It may be the source. */
KESTORIN_PLATFORM_API HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
/* Copies what a VT_BYREF value points to. */
KESTORIN_PLATFORM_API HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source);
/* Converts to VT_I4, or to the type that the value has already. */
KESTORIN_PLATFORM_API HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source,
                                                USHORT flags, VARTYPE type);

KESTORIN_PLATFORM_API SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count);
KESTORIN_PLATFORM_API HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
KESTORIN_PLATFORM_API HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
KESTORIN_PLATFORM_API HRESULT SafeArrayDestroy(SAFEARRAY* array);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
#endif /* KESTORIN_PLATFORM_H */
