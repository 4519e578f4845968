/*
 * Checks the conversions between OLE dates, 32-bit SFTP times, Windows file times and calendar
 * fields, in local and universal time. Tests that depend on a zone set TZ for a scope and build
 * their TimeZone inside it. Expected dates come from the Date helpers, which go through SYSTEMTIME
 * and not through TimeZone. The last two tests look at the calendar functions by themselves, whose
 * fields are printed as text for comparison.
 */
#include "sftp/time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/system.h"

namespace kestorin {
namespace {

constexpr uint32_t kLocal = 0;
constexpr uint32_t kUtc = 1;

DATE Date(WORD year, WORD month, WORD day, WORD hour, WORD minute = 0, WORD second = 0) {
  // The third field of SYSTEMTIME is the day of the week, which is left at 0 because the
  // conversion does not use it.
  SYSTEMTIME time = {year, month, 0, day, hour, minute, second, 0};
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
  return date;
}

// Shows the clock reading that the file time holds, with no shift between zones and without the
// milliseconds.
DATE Date(FILETIME fileTime) {
  SYSTEMTIME time{};
  FileTimeToSystemTime(&fileTime, &time);
  return Date(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
}

// Windows does not look at TZ, so there every case runs in the machine's own zone.
TEST(TimeZone, ADateReadsBackTheSameInEveryZone) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe",
                           "America/Santiago", "Asia/Kathmandu", "Pacific/Apia"}) {
    const test::ScopedVariable inZone("TZ", zone);
    const TimeZone rules;
    // The last start is chosen so that adding the offset cannot run past UINT32_MAX. The middle
    // one lies in March 2011, so its year takes in the day that Apia left out at the end of
    // December.
    for (const uint32_t start : {1u, 1'300'000'000u, UINT32_MAX - 32'000'000}) {
      // A year in steps short of an hour, so each change of the clocks is met from both sides.
      for (uint32_t offset = 0; offset < 32'000'000; offset += 3'001) {
        for (const uint32_t timezone : {kLocal, kUtc}) {
          const DATE date = rules.SftpTimeToDate(start + offset, timezone);
          // When the clocks go back, one reading stands for two moments, so time need not equal
          // start + offset. That is why the dates are compared and not the times.
          const uint32_t time = rules.DateToSftpTime(date, timezone).value();
          ASSERT_EQ(rules.SftpTimeToDate(time, timezone), date) << zone << ' ' << time;
          ASSERT_EQ(Date(rules.SftpTimeToFileTime(time, timezone)), date) << zone << ' ' << time;
        }
      }
    }
  }
}

// Each pair names one moment. Noon in Berlin is 11:00 universal on 20 March 2024 but 10:00 on 20
// October, whatever the season when the test runs. New York differs between March 2006 and March
// 2007 because its rules changed. A reading that occurs twice is taken as winter time, and so is a
// skipped one: 2:30 becomes 1:30 universal in both.
TEST(TimeZone, LocalDatesFollowTheRulesOfTheirOwnDay) {
  const struct {
    const char* zone;
    DATE local, universal;
  } cases[] = {
      {"Europe/Berlin", Date(2024, 3, 20, 12), Date(2024, 3, 20, 11)},
      {"Europe/Berlin", Date(2024, 10, 20, 12), Date(2024, 10, 20, 10)},
      {"Europe/Berlin", Date(2024, 10, 27, 2, 30), Date(2024, 10, 27, 1, 30)},  // Occurs twice.
      {"Europe/Berlin", Date(2024, 3, 31, 2, 30), Date(2024, 3, 31, 1, 30)},    // Skipped.
      {"Europe/Berlin", Date(2100, 7, 1, 12), Date(2100, 7, 1, 10)},
      {"America/New_York", Date(2006, 3, 20, 12), Date(2006, 3, 20, 17)},
      {"America/New_York", Date(2007, 3, 20, 12), Date(2007, 3, 20, 16)},
      {"America/New_York", Date(1969, 12, 31, 20), Date(1970, 1, 1, 1)},
      {"Australia/Adelaide", Date(2024, 1, 15, 12), Date(2024, 1, 15, 1, 30)},
  };
  for (const auto& [zone, local, universal] : cases) {
    SCOPED_TRACE(testing::Message() << zone << ' ' << local);
    const test::ScopedVariable inZone("TZ", zone);
    const TimeZone rules;
    const uint32_t time = rules.DateToSftpTime(universal, kUtc).value();
    // A timezone of 2 is neither constant: reading treats it as universal, writing as local.
    EXPECT_EQ(rules.SftpTimeToDate(time, 2), universal);
    EXPECT_EQ(rules.DateToSftpTime(local, 2), rules.DateToSftpTime(local, kLocal));
    if (!test::kWindows) {
      EXPECT_EQ(rules.DateToSftpTime(local, kLocal), time);
    }
  }
}

TEST(TimeZone, TheProtocolCarries1970To2106) {
  const TimeZone rules;
  EXPECT_EQ(rules.DateToSftpTime(Date(1970, 1, 1, 0), kUtc), 0u);
  EXPECT_EQ(rules.DateToSftpTime(Date(2106, 2, 7, 6, 28, 15), kUtc), UINT32_MAX);
  EXPECT_FALSE(rules.DateToSftpTime(Date(1969, 12, 31, 23, 59, 59), kUtc));
  EXPECT_FALSE(rules.DateToSftpTime(Date(2106, 2, 7, 6, 28, 16), kUtc));
  // These lie outside the range or are no number at all, and must give an empty result instead of
  // a wrapped one.
  for (const DATE date : {0.0, -657'434.0, 2'958'465.0, 1e300, std::nan("")}) {
    EXPECT_FALSE(rules.DateToSftpTime(date, kLocal)) << date;
  }

  EXPECT_EQ(LocalFileTimeToSftpTime(UnixTimeToFileTime(0x80000000)), 0x80000000);
  // A file time of 0 is in the year 1601. Times too early and too late both give 0xFFFFFFFF.
  EXPECT_EQ(LocalFileTimeToSftpTime({0, 0}), 0xFFFFFFFF);
  EXPECT_EQ(LocalFileTimeToSftpTime({0xFFFFFFFF, 0xFFFFFFFF}), 0xFFFFFFFF);
  // An SFTP time of 0 is not turned into the file time of 1970, whose high half is not zero.
  EXPECT_EQ(rules.SftpTimeToFileTime(0, kLocal).dwHighDateTime, 0u);
}

std::string Fields(const std::tm& calendar) {
  return (testing::Message() << calendar.tm_year << '-' << calendar.tm_mon << '-'
                             << calendar.tm_mday << ' ' << calendar.tm_hour << ':'
                             << calendar.tm_min << ':' << calendar.tm_sec << " w"
                             << calendar.tm_wday << " y" << calendar.tm_yday)
      .GetString();
}

// Here the year is written in full, and month, weekday and day of the year count from 1, with
// Sunday as 1. The fraction of a negative date still runs forwards: -1.25 is day -1 at 6:00.
// Rounding carries all the way up, so 0.4 seconds before day 61 becomes 1 March.
TEST(Calendar, OfAnOleDateIsRoundedToTheSecond) {
  const std::pair<DATE, const char*> cases[] = {
      {0.0, "1899-12-30 0:0:0 w7 y364"},
      {-1.25, "1899-12-29 6:0:0 w6 y363"},
      {61.0 - 0.4 / 86'400, "1900-3-1 0:0:0 w5 y60"},
      {-657'434.0, "100-1-1 0:0:0 w6 y1"},
      {2'958'465.0, "9999-12-31 0:0:0 w6 y365"},
  };
  for (const auto& [date, fields] : cases)
    EXPECT_EQ(Fields(CalendarFromOleDate(date).value()), fields);
  EXPECT_FALSE(CalendarFromOleDate(2'958'465.5));
}

TEST(Calendar, IsNormalisedOnTheWayToUnixTime) {
  // Day 0 of the fifteenth month of 2023, at 25 o'clock.
  std::tm calendar = SystemTimeToTm({2023, 15, 0, 0, 25, 0, 0, 0});
  calendar.tm_sec = -1;
  // Month 15 of 2023 is March 2024, its day 0 is 29 February, and 25 o'clock is 1:00 on 1 March; a
  // second less gives 0:59:59. The calendar is rewritten with the usual tm bases, so the year
  // reads 124 and March is 2.
  EXPECT_EQ(TmToUnixTime(calendar), 1'709'254'799);
  EXPECT_EQ(Fields(calendar), "124-2-1 0:59:59 w5 y60");
}

}  // namespace
}  // namespace kestorin
