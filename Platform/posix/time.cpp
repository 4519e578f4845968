// Clocks and calendars, OLE dates among them.
#include "Platform/time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>

#include "Platform/ole.h"
#include "Platform/posix/clock.h"
#include "Platform/posix/errors.h"

using namespace kestorin::posix;

namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kNanosecondsPerTick = 100;
constexpr int64_t kNanosecondsPerMillisecond = 1'000'000;

// In seconds since 1970.
constexpr int64_t kFileTimeEpoch = -11'644'473'600;
constexpr int64_t kLastFileTime = kFileTimeEpoch + INT64_MAX / kTicksPerSecond - 1;
constexpr int64_t kDateEpoch = -25'569 * kSecondsPerDay;

// A DATE covers the years 100 to 9999.
constexpr DATE kDayBeforeFirstDate = -657'435;
constexpr DATE kDayAfterLastDate = 2'958'466;

std::optional<time_t> ToSeconds(const SYSTEMTIME& time) {
  using namespace std::chrono;
  if (time.wMonth > 12 || time.wDay > 31) return std::nullopt;
  const year_month_day date{year(time.wYear), month(time.wMonth), day(time.wDay)};
  if (!date.ok() || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59) return std::nullopt;
  const auto moment =
      sys_days(date) + hours(time.wHour) + minutes(time.wMinute) + seconds(time.wSecond);
  return moment.time_since_epoch().count();
}

SYSTEMTIME ToSystemTime(time_t time, WORD milliseconds) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(time)};
  const sys_days midnight = floor<days>(moment);
  const year_month_day date(midnight);
  const hh_mm_ss clock(moment - midnight);
  return {.wYear = WORD(int(date.year())),
          .wMonth = WORD(unsigned(date.month())),
          .wDayOfWeek = WORD(weekday(midnight).c_encoding()),
          .wDay = WORD(unsigned(date.day())),
          .wHour = WORD(clock.hours().count()),
          .wMinute = WORD(clock.minutes().count()),
          .wSecond = WORD(clock.seconds().count()),
          .wMilliseconds = milliseconds};
}

}  // namespace

namespace kestorin::posix {

FILETIME ToFileTime(timespec time) {
  const int64_t seconds = std::clamp<int64_t>(time.tv_sec, kFileTimeEpoch, kLastFileTime);
  const int64_t ticks =
      (seconds - kFileTimeEpoch) * kTicksPerSecond + time.tv_nsec / kNanosecondsPerTick;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

timespec ToTimespec(FILETIME time) {
  const uint64_t ticks = uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
  return {static_cast<time_t>(ticks / kTicksPerSecond) + kFileTimeEpoch,
          static_cast<long>(ticks % kTicksPerSecond) * kNanosecondsPerTick};
}

}  // namespace kestorin::posix

// The steady clock, as the system's own tick, never goes back.
ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime) {
  const auto seconds = ToSeconds(*time);
  if (!seconds || *seconds < kFileTimeEpoch || *seconds > kLastFileTime ||
      time->wMilliseconds > 999) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *fileTime = ToFileTime({*seconds, time->wMilliseconds * kNanosecondsPerMillisecond});
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time) {
  const timespec moment = ToTimespec(*fileTime);
  if (moment.tv_sec > kLastFileTime) return Fail(ERROR_INVALID_PARAMETER);
  *time =
      ToSystemTime(moment.tv_sec, static_cast<WORD>(moment.tv_nsec / kNanosecondsPerMillisecond));
  return TRUE;
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION*) {
  static std::mutex mutex;  // The C library has a lock too, but ThreadSanitizer cannot see it.
  const std::lock_guard lock(mutex);
  tzset();  // Unlike localtime, localtime_r does not look at TZ again by itself.
  return 0;
}

DWORD GetDynamicTimeZoneInformation(DYNAMIC_TIME_ZONE_INFORMATION*) {
  return GetTimeZoneInformation(nullptr);
}

BOOL GetTimeZoneInformationForYear(USHORT, DYNAMIC_TIME_ZONE_INFORMATION*, TIME_ZONE_INFORMATION*) {
  return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION*, const SYSTEMTIME* universal,
                                     SYSTEMTIME* local) {
  const auto seconds = ToSeconds(*universal);
  tm calendar;
  if (!seconds || !localtime_r(&*seconds, &calendar)) return Fail(ERROR_INVALID_PARAMETER);
  *local = ToSystemTime(*seconds + calendar.tm_gmtoff, universal->wMilliseconds);
  return TRUE;
}

// Before the epoch the days of a DATE count backwards, but the time of day still counts forwards.
int SystemTimeToVariantTime(SYSTEMTIME* time, DATE* date) {
  const auto seconds = ToSeconds(*time);
  if (!seconds) return FALSE;
  const double elapsed = static_cast<double>(*seconds - kDateEpoch) / kSecondsPerDay;
  const double day = std::floor(elapsed);
  *date = day < 0 ? day - (elapsed - day) : elapsed;
  return day > kDayBeforeFirstDate && day < kDayAfterLastDate;
}

int VariantTimeToSystemTime(DATE date, SYSTEMTIME* time) {
  if (!(date > kDayBeforeFirstDate && date < kDayAfterLastDate)) return FALSE;
  double day;
  const double timeOfDay = std::abs(std::modf(date, &day));
  *time = ToSystemTime(
      kDateEpoch + std::lround(day) * kSecondsPerDay + std::lround(timeOfDay * kSecondsPerDay), 0);
  return TRUE;
}
