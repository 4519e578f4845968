// Under Wine these cases run against the system's calls, which the stand-in has to agree with.
#include "Platform/ole.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

template <typename Value>
VARIANT Make(int type, Value value) {
  VARIANT variant{};
  variant.vt = static_cast<VARTYPE>(type);
  std::memcpy(&variant.llVal, &value, sizeof value);
  return variant;
}

VARIANT MakeText(std::string_view ascii) {
  return Make(VT_BSTR,
              SysAllocString(std::basic_string<WCHAR>(ascii.begin(), ascii.end()).c_str()));
}

TEST(Variant, ChangesToANumber) {
  SHORT referenced = -7;
  VARIANT inner = Make(VT_BYREF | VT_I2, &referenced);
  std::pair<VARIANT, std::optional<LONG>> cases[] = {
      {Make(VT_EMPTY, 9), 0},
      {Make(VT_UI1, BYTE{200}), 200},
      {Make(VT_BOOL, VARIANT_TRUE), -1},
      {Make(VT_I8, int64_t{INT32_MIN}), INT32_MIN},
      {Make(VT_R4, 2.5f), 2},
      {Make(VT_R8, -3.5), -4},
      {Make(VT_DATE, 45000.75), 45001},
      {Make(VT_CY, int64_t{126'000}), 13},
      {MakeText(" +22 "), 22},
      {MakeText("-1.6"), -2},
      {inner, -7},
      {Make(VT_BYREF | VT_VARIANT, &inner), -7},
      {Make(VT_UI4, 0x80000000), INT32_MIN},
      {Make(VT_I8, int64_t{1} << 31), std::nullopt},
      {Make(VT_R8, 1e10), std::nullopt},
      {Make(VT_ERROR, 5), std::nullopt},
      {Make(VT_NULL, 0), std::nullopt},
      {MakeText(""), std::nullopt},
      {MakeText("4x"), std::nullopt},
  };
  int row = 0;
  for (auto& [value, expected] : cases) {
    SCOPED_TRACE(row++);
    const bool changed = SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4));
    EXPECT_EQ(changed ? std::optional(value.lVal) : std::nullopt, expected);
    VariantClear(&value);
  }
}

TEST(Variant, CopiesDeeplyThroughAReference) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  auto* elements = static_cast<VARIANT*>(array->pvData);
  elements[0] = Make(VT_BSTR, SysAllocStringByteLen("odd", 3));
  elements[1] = Make(VT_ARRAY | VT_UI1, SafeArrayCreateVector(VT_UI1, 0, 5));
  static_cast<BYTE*>(elements[1].parray->pvData)[4] = 42;

  VARIANT reference = Make(VT_BYREF | VT_ARRAY | VT_VARIANT, &array);
  VARIANT copy = MakeText("replaced");
  ASSERT_EQ(VariantCopyInd(&copy, &reference), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);

  ASSERT_EQ(copy.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(copy.parray->rgsabound[0].lLbound, 1);
  ASSERT_EQ(SafeArrayAccessData(copy.parray, reinterpret_cast<void**>(&elements)), S_OK);
  EXPECT_EQ(SysStringByteLen(elements[0].bstrVal), 3u);
  EXPECT_EQ(static_cast<BYTE*>(elements[1].parray->pvData)[4], 42);
  EXPECT_EQ(SafeArrayDestroy(copy.parray), DISP_E_ARRAYISLOCKED);
  SafeArrayUnaccessData(copy.parray);
  EXPECT_EQ(VariantClear(&copy), S_OK);
}

TEST(Variant, RefusesWhatItCannotCopy) {
  VARIANT looped = Make(VT_BYREF | VT_VARIANT, &looped);
  for (VARIANT value : {Make(0x0FF0, 0), looped}) {
    VARIANT copy{};
    EXPECT_TRUE(FAILED(VariantCopyInd(&copy, &value))) << value.vt;
  }
}

TEST(OleDate, ConvertsOnBothSidesOfItsEpoch) {
  const std::pair<DATE, SYSTEMTIME> cases[] = {
      {-1.25, {1899, 12, 5, 29, 6, 0, 0, 0}},
      {45351.75, {2024, 2, 4, 29, 18, 0, 0, 0}},
  };
  for (auto [date, expected] : cases) {
    SYSTEMTIME time;
    ASSERT_TRUE(VariantTimeToSystemTime(date, &time));
    EXPECT_EQ(std::memcmp(&time, &expected, sizeof time), 0) << date;
    DATE back = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&time, &back));
    EXPECT_EQ(back, date);
  }
  SYSTEMTIME time;
  EXPECT_FALSE(VariantTimeToSystemTime(3e6, &time));
}

}  // namespace
