// Conversions between the protocol's times (unsigned seconds since 1970, UTC), OLE dates and
// FILETIMEs. `timezone` is the Timezone property.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>

#include "Platform/ole.h"
#include "Platform/time.h"

namespace kestorin {

// Every conversion lets the system apply the rules to the time in question, those of its own year.
// With that one judge of daylight saving, a date that goes in through one comes out the same
// through the others. An object belongs to one thread.
class TimeZone {
 public:
  TimeZone();  // Takes its snapshot of the system's rules.

  DATE SftpTimeToDate(uint32_t time, uint32_t timezone) const;
  // Nothing for a date that the protocol cannot carry. A local time that occurs twice means the
  // later one, and one that the clocks skipped is read as though they had not changed yet.
  std::optional<uint32_t> DateToSftpTime(DATE date, uint32_t timezone) const;
  // A time of 0 means unknown, and gives a FILETIME of 0.
  FILETIME SftpTimeToFileTime(uint32_t time, uint32_t timezone) const;

 private:
  int64_t LocalOffset(int64_t time) const;
  int64_t LocalToUniversal(int64_t local) const;
  int64_t ShownTime(uint32_t time, uint32_t timezone) const;
  const TIME_ZONE_INFORMATION& RulesOf(WORD year) const;

  DYNAMIC_TIME_ZONE_INFORMATION zone_{};
  TIME_ZONE_INFORMATION current_{};  // For a year of which the system knows no rules.
  mutable std::map<WORD, TIME_ZONE_INFORMATION> rulesByYear_;
};

// These two apply no zone. A file time outside 1970 to 2106 gives 0xFFFFFFFF.
FILETIME UnixTimeToFileTime(int64_t time);
uint32_t LocalFileTimeToSftpTime(FILETIME time);

// Normalises the record, taken as UTC, and answers its time; -1 outside 1970 to 2106.
int64_t TmToUnixTime(std::tm& calendar);
SYSTEMTIME TmToSystemTime(const std::tm& calendar);
std::tm SystemTimeToTm(const SYSTEMTIME& time);
// To the nearest second; nothing outside the years 100 to 9999. Unlike the C library's, this record
// has the full year, and counts months, weekdays and days of the year from 1.
std::optional<std::tm> CalendarFromOleDate(DATE date);

}  // namespace kestorin
