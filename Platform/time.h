// The tick counter, calendar and file times, and the local time zone.
#pragma once

#include "Platform/base.h"

#ifndef _WIN32

// Units of 100 ns since 1601.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The C library keeps the zone's rules, those of every year, so there is nothing to hold here.
struct TIME_ZONE_INFORMATION {};
struct DYNAMIC_TIME_ZONE_INFORMATION {};

extern "C" {
KESTORIN_PLATFORM_API DWORD GetTickCount();
// Milliseconds of the same clock, which does not wrap.
KESTORIN_PLATFORM_API ULONGLONG GetTickCount64();
KESTORIN_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
KESTORIN_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);
KESTORIN_PLATFORM_API DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* zone);
KESTORIN_PLATFORM_API DWORD GetDynamicTimeZoneInformation(DYNAMIC_TIME_ZONE_INFORMATION* zone);
KESTORIN_PLATFORM_API BOOL GetTimeZoneInformationForYear(USHORT year,
                                                         DYNAMIC_TIME_ZONE_INFORMATION* zone,
                                                         TIME_ZONE_INFORMATION* rules);
KESTORIN_PLATFORM_API BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                                           const SYSTEMTIME* universal,
                                                           SYSTEMTIME* local);
}

#endif
