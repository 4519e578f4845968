#include "sftp/time_zone.h"

#include <chrono>
#include <cmath>

namespace kestorin {
namespace {

// Values of the Timezone property. Any other one takes local dates in and shows UTC.
constexpr uint32_t kShowLocalTime = 0;
constexpr uint32_t kTakeUniversalTime = 1;

constexpr int kTmBaseYear = 1900;
constexpr int64_t kSecondsPerDay = 86'400;

constexpr int64_t kOleEpoch = -25'569 * kSecondsPerDay;  // 30 December 1899.
constexpr DATE kFirstOleDate = -657'434;
constexpr DATE kLastOleDate = 2'958'465;

constexpr bool FitsProtocol(int64_t time) { return time >= 0 && time <= UINT32_MAX; }

// This and SecondsOf stand in for the C library's functions, which on Windows stop at 1970: west of
// Greenwich the first hours of the protocol's range lie before that.
std::tm CalendarOf(int64_t time) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(time)};
  const sys_days midnight = floor<days>(moment);
  const year_month_day date(midnight);
  const hh_mm_ss clock(moment - midnight);
  std::tm calendar{};
  calendar.tm_year = int(date.year()) - kTmBaseYear;
  calendar.tm_mon = int(unsigned(date.month())) - 1;
  calendar.tm_mday = int(unsigned(date.day()));
  calendar.tm_hour = int(clock.hours().count());
  calendar.tm_min = int(clock.minutes().count());
  calendar.tm_sec = int(clock.seconds().count());
  calendar.tm_wday = int(weekday(midnight).c_encoding());
  calendar.tm_yday = int((midnight - sys_days(date.year() / January / 1)).count());
  return calendar;
}

// A field beyond its range carries over into the next.
int64_t SecondsOf(const std::tm& calendar) {
  using namespace std::chrono;
  const year_month yearMonth =
      year(calendar.tm_year + kTmBaseYear) / January + months(calendar.tm_mon);
  const sys_seconds moment = sys_days(yearMonth / 1) + days(calendar.tm_mday - 1) +
                             hours(calendar.tm_hour) + minutes(calendar.tm_min) +
                             seconds(calendar.tm_sec);
  return moment.time_since_epoch().count();
}

}  // namespace

TimeZone::TimeZone() {
  GetTimeZoneInformation(&current_);
  GetDynamicTimeZoneInformation(&zone_);
}

// The system keeps the rules of each year: those of today would put some dates an hour off. They
// are asked once for each year met, since a listing meets the same few again and again.
const TIME_ZONE_INFORMATION& TimeZone::RulesOf(WORD year) const {
  const auto known = rulesByYear_.find(year);
  if (known != rulesByYear_.end()) return known->second;
  DYNAMIC_TIME_ZONE_INFORMATION zone = zone_;  // Not const in the system's declaration.
  TIME_ZONE_INFORMATION rules{};
  if (!GetTimeZoneInformationForYear(year, &zone, &rules)) rules = current_;
  return rulesByYear_.emplace(year, rules).first->second;
}

// How many seconds the local clock was ahead of UTC at that time. Where the local date has another
// year than the universal one, that year's rules decide.
int64_t TimeZone::LocalOffset(int64_t time) const {
  SYSTEMTIME universal = TmToSystemTime(CalendarOf(time));
  SYSTEMTIME local;
  if (!SystemTimeToTzSpecificLocalTime(&RulesOf(universal.wYear), &universal, &local)) return 0;
  if (local.wYear != universal.wYear &&
      !SystemTimeToTzSpecificLocalTime(&RulesOf(local.wYear), &universal, &local)) {
    return 0;
  }
  return SecondsOf(SystemTimeToTm(local)) - time;
}

// The offset to take off depends on the result. It is the one in force a day later or, when the
// clocks change in between, the one of a day before.
int64_t TimeZone::LocalToUniversal(int64_t local) const {
  const int64_t later = LocalOffset(local + kSecondsPerDay);
  if (LocalOffset(local - later) == later) return local - later;
  return local - LocalOffset(local - kSecondsPerDay);
}

int64_t TimeZone::ShownTime(uint32_t time, uint32_t timezone) const {
  return time + (timezone == kShowLocalTime ? LocalOffset(time) : 0);
}

DATE TimeZone::SftpTimeToDate(uint32_t time, uint32_t timezone) const {
  SYSTEMTIME shown = TmToSystemTime(CalendarOf(ShownTime(time, timezone)));
  DATE date = 0;
  SystemTimeToVariantTime(&shown, &date);
  return date;
}

std::optional<uint32_t> TimeZone::DateToSftpTime(DATE date, uint32_t timezone) const {
  auto calendar = CalendarFromOleDate(date);
  if (!calendar) return std::nullopt;
  calendar->tm_year -= kTmBaseYear;
  calendar->tm_mon -= 1;
  const int64_t given = SecondsOf(*calendar);
  const int64_t time = timezone == kTakeUniversalTime ? given : LocalToUniversal(given);
  if (!FitsProtocol(time)) return std::nullopt;
  return static_cast<uint32_t>(time);
}

FILETIME TimeZone::SftpTimeToFileTime(uint32_t time, uint32_t timezone) const {
  return time == 0 ? FILETIME{} : UnixTimeToFileTime(ShownTime(time, timezone));
}

FILETIME UnixTimeToFileTime(int64_t time) {
  const SYSTEMTIME calendar = TmToSystemTime(CalendarOf(time));
  FILETIME fileTime{};
  SystemTimeToFileTime(&calendar, &fileTime);
  return fileTime;
}

uint32_t LocalFileTimeToSftpTime(FILETIME time) {
  SYSTEMTIME systemTime{};
  FileTimeToSystemTime(&time, &systemTime);
  std::tm calendar = SystemTimeToTm(systemTime);
  return static_cast<uint32_t>(TmToUnixTime(calendar));
}

int64_t TmToUnixTime(std::tm& calendar) {
  const int64_t time = SecondsOf(calendar);
  calendar = CalendarOf(time);
  return FitsProtocol(time) ? time : -1;
}

SYSTEMTIME TmToSystemTime(const std::tm& calendar) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(calendar.tm_year + kTmBaseYear);
  time.wMonth = static_cast<WORD>(calendar.tm_mon + 1);
  time.wDay = static_cast<WORD>(calendar.tm_mday);
  time.wHour = static_cast<WORD>(calendar.tm_hour);
  time.wMinute = static_cast<WORD>(calendar.tm_min);
  time.wSecond = static_cast<WORD>(calendar.tm_sec);
  return time;
}

std::tm SystemTimeToTm(const SYSTEMTIME& time) {
  std::tm calendar{};
  calendar.tm_year = time.wYear - kTmBaseYear;
  calendar.tm_mon = time.wMonth - 1;
  calendar.tm_mday = time.wDay;
  calendar.tm_hour = time.wHour;
  calendar.tm_min = time.wMinute;
  calendar.tm_sec = time.wSecond;
  return calendar;
}

std::optional<std::tm> CalendarFromOleDate(DATE date) {
  if (std::isnan(date) || date < kFirstOleDate || date > kLastOleDate) return std::nullopt;
  // Before the epoch the days count backwards, but the time of day still counts forwards.
  double day;
  const double timeOfDay = std::abs(std::modf(date, &day));
  std::tm calendar = CalendarOf(kOleEpoch + std::llround(day) * kSecondsPerDay +
                                std::llround(timeOfDay * kSecondsPerDay));
  calendar.tm_year += kTmBaseYear;
  ++calendar.tm_mon;
  ++calendar.tm_wday;
  ++calendar.tm_yday;
  return calendar;
}

}  // namespace kestorin
