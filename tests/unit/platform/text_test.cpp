// Under Wine these cases run against the system's calls, which the stand-in has to agree with.
#include "Platform/text.h"

#include <gtest/gtest.h>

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
