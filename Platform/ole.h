// OLE Automation: BSTR, VARIANT and SAFEARRAY, which applications use too and the public header
// therefore declares, and the calendar form of a DATE.
#pragma once

#include "Platform/base.h"
#include "Platform/time.h"

#ifndef _WIN32

extern "C" {
KESTORIN_PLATFORM_API int SystemTimeToVariantTime(SYSTEMTIME* time, DATE* date);
KESTORIN_PLATFORM_API int VariantTimeToSystemTime(DATE date, SYSTEMTIME* time);
}

#endif
