/*
 * Checks that each code in two ranges has a row in the table, and that DescribeError tries the
 * table, then the system, then a fixed text.
 */
#include "Component/foundation/result_codes.h"

#include <gmock/gmock.h>

namespace kestorin {
namespace {

TEST(ResultCodes, EveryCodeOfOursHasARow) {
  for (uint32_t code = 30001; code <= 30050; ++code) EXPECT_TRUE(LookupErrorText(code)) << code;
  for (uint32_t code = 33001; code <= 33018; ++code) EXPECT_TRUE(LookupErrorText(code)) << code;
  EXPECT_STREQ(LookupErrorText(0xFFFFFFFF), "Unrecognized Error.");
  EXPECT_EQ(LookupErrorText(12345), nullptr);
}

TEST(ResultCodes, TheTableComesBeforeTheSystemAndTheSystemBeforeTheFixedText) {
  EXPECT_EQ(DescribeError(10065), "Remote host is currently unreachable. ");
  const std::string fileNotFound = DescribeError(2);
  // Matches "file" and "File" alike, since the system words this text, not the table.
  EXPECT_THAT(fileNotFound, testing::HasSubstr("ile"));
  EXPECT_EQ(fileNotFound.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(DescribeError(33019), "You system did not provide string representation of the error.");
}

}  // namespace
}  // namespace kestorin
