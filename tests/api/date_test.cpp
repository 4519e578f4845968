// Dates in the local time zone. Windows reads the zone once per process, so CTest runs this program
// in several.
#include <chrono>
#include <cstring>

#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace std::chrono;
using testing::DoubleNear;
using testing::Each;

constexpr sys_days kOleEpoch = 1899y / December / 30;
constexpr sys_days kFileTimeEpoch = 1601y / January / 1;
constexpr double kHalfASecond = 0.5 / 86'400;

double NoonOf(sys_days day) { return (day - kOleEpoch).count() + 0.5; }

double WriteDateOfFile(const Client& client) {
  const std::string bytes = client.Events("ListItems")[0].texts[0];
  for (size_t at = 0; at < bytes.size(); at += sizeof(SftpItemRecord)) {
    SftpItemRecord record;
    std::memcpy(&record, &bytes[at], sizeof record);
    if (record.attributes == SFTP_RECORD_DIRECTORY) continue;
    const uint64_t ticks = uint64_t{record.writeTime[1]} << 32 | record.writeTime[0];
    return ticks / 10'000'000 / 86'400.0 - (kOleEpoch - kFileTimeEpoch).count();
  }
  return 0;
}

class Dates : public FileTest {};
INSTANTIATE_TEST_SUITE_P(, Dates, testing::Values(Setting{"openssh", true}));

TEST_P(Dates, ReadBackAsTheyWereSetAndAgreeWithTheSystem) {
  // Every week in which some zone changes its clocks, both solstices, and beyond 2038. Then days
  // on which the rules of their year differ from today's: New York before 2007, Adelaide before
  // 2008.
  std::vector<sys_days> dates = {2024y / June / 21,    2024y / December / 21, 2040y / January / 15,
                                 2040y / July / 15,    2106y / February / 1,  2005y / April / 1,
                                 2005y / October / 31, 2005y / October / 10,  2007y / March / 30};
  for (int week = 0; week < 7; ++week) {
    dates.push_back(sys_days(2024y / March / 6) + weeks(week));
    dates.push_back(sys_days(2024y / September / 25) + weeks(week));
  }
  remote.Write("file", "");
  for (const uint32_t timezone : {SFTP_TIMEZONE_LOCAL, SFTP_TIMEZONE_UTC}) {
    Sftp_SetTimezone(client, timezone);
    const std::string utc = timezone == SFTP_TIMEZONE_UTC ? " -u" : "";
    for (const sys_days day : dates) {
      const double date = NoonOf(day);
      ASSERT_EQ(Run(Sftp_SetAttributes, "file", -1, -1, -1, -1, date, date), SFTP_OK);
      const std::string shown = remote.Shell("date -r file +%Y%m%d%H%M%S" + utc).substr(0, 14);
      SCOPED_TRACE(shown + utc);
      EXPECT_EQ(shown.substr(8), "120000");
      ASSERT_EQ(Run(Sftp_GetAttributes, "file", 1), SFTP_OK);
      EXPECT_THAT(client.Last("Attributes").dates, Each(DoubleNear(date, kHalfASecond)));
      EXPECT_THAT(ListItem(), testing::HasSubstr("ModifyFull " + shown));
      ASSERT_EQ(Run(Sftp_ListAttributes, "."), SFTP_OK);
      EXPECT_NEAR(WriteDateOfFile(client), date, kHalfASecond);
    }
  }
}

}  // namespace
}  // namespace kestorin::test
