// Under Wine these cases run against the system's calls, which the stand-in has to agree with.
#include "Platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const WCHAR kLoneSurrogate[] = {'a', 0xD800, 'z'};

int ToNarrow(UINT codePage, DWORD flags, char* output, int room, BOOL* used) {
  SetLastError(0);
  return WideCharToMultiByte(codePage, flags, kLoneSurrogate, 3, output, room, nullptr, used);
}

TEST(WideCharToMultiByte, UsesTheDefaultCharacterOnlyInAnsi) {
  char output[16] = {};
  BOOL used = FALSE;
  const int count = ToNarrow(CP_ACP, WC_NO_BEST_FIT_CHARS, output, sizeof output, &used);
  EXPECT_GT(count, 2);
  EXPECT_TRUE(used);
  EXPECT_EQ(output[0], 'a');
  EXPECT_EQ(output[count - 1], 'z');

  EXPECT_EQ(ToNarrow(CP_UTF8, WC_ERR_INVALID_CHARS, output, sizeof output, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
  EXPECT_EQ(ToNarrow(CP_UTF8, 0, output, sizeof output, nullptr), 5);
}

// What a text argument in UTF-8 is checked with: the forms that would otherwise become U+FFFD.
TEST(MultiByteToWideChar, RefusesMalformedUtf8WhenAsked) {
  for (const std::string_view bad :
       {"\xE9", "\x80", "\xE2\x82x", "\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80",
        "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF"}) {
    const std::string text = "a" + std::string(bad) + "z";
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                  static_cast<int>(text.size()), nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_UNICODE_TRANSLATION});
    // Without the flag the text converts, each bad form replaced or left out.
    EXPECT_GE(
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0), 2);
  }
  const std::string edges = "\u0080\u07FF\u0800\uD7FF\uE000\uFFFD\uFFFF\U00010000\U0010FFFF";
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, edges.data(),
                                static_cast<int>(edges.size()), nullptr, 0),
            11);
}

#ifndef _WIN32
// Windows documents that UTF-8 takes neither a default character nor that flag; Wine lets both
// pass. The stand-in refuses them, so that a call which Windows would refuse fails here too.
TEST(WideCharToMultiByte, RefusesForUtf8WhatWindowsRefuses) {
  char output[16] = {};
  BOOL used = FALSE;
  EXPECT_EQ(ToNarrow(CP_UTF8, 0, output, sizeof output, &used), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_EQ(ToNarrow(CP_UTF8, WC_NO_BEST_FIT_CHARS, output, sizeof output, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_FLAGS});
}
#endif

}  // namespace
