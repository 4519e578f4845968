/*
 * Converts texts between UTF-8, UTF-16 and the ANSI code page, through the free functions and
 * through CComBSTR2, and expects the same answer from both. Broken input must turn into U+FFFD
 * instead of failing, and a copied CComBSTR2 must stand on its own.
 */
#include "Component/foundation/text.h"

#include <gtest/gtest.h>

#include "tests/support/system.h"

namespace kestorin {
namespace {

using namespace std::string_view_literals;

TEST(Text, ConvertsEveryLengthOfUtf8) {
  const std::string_view utf8 = "a\0é€😀"sv;
  // The sample takes 1, 1, 2, 3 and 4 bytes in UTF-8; the last character becomes a surrogate pair,
  // so five characters make six units.
  const WideString wide = {'a', 0, 0xE9, 0x20AC, 0xD83D, 0xDE00};
  EXPECT_EQ(Utf8ToWide(utf8), wide);
  EXPECT_EQ(WideToUtf8(wide), utf8);
  EXPECT_EQ(CComBSTR2::FromUTF8(utf8).View(), wide);
  EXPECT_EQ(CComBSTR2(wide).ToUTF8(), utf8);
}

TEST(Text, ReplacesWhatIsNotWellFormed) {
  EXPECT_EQ(WideToUtf8(Utf8ToWide("a\xFFz\xE2\x82/\xC3")), "a\uFFFDz\uFFFD/\uFFFD");
  EXPECT_EQ(WideToUtf8(WideString{0xD83D, 'z', 0xDE00}), "\uFFFDz\uFFFD");
  // Overlong slashes, a surrogate, and a value beyond Unicode.
  for (const char* bytes : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    const WideString wide = Utf8ToWide(bytes);
    EXPECT_FALSE(wide.empty());
    // How many replacements a sequence gives is left open; what counts is that no slash or other
    // character gets through.
    EXPECT_EQ(wide, WideString(wide.size(), 0xFFFD));
  }
}

TEST(Text, ConvertsTheAnsiCodePage) {
  const std::string ansi = test::Ansi("é€");
  const WideString wide = {0xE9, 0x20AC};
  EXPECT_EQ(AnsiToWide(ansi), wide);
  EXPECT_EQ(WideToAnsi(wide), ansi);
  EXPECT_EQ(CComBSTR2(ansi.c_str()).View(), wide);
  EXPECT_EQ(CComBSTR2::FromAnsi(ansi).ToAnsi(), ansi);

  const BSTR text = AnsiToBSTR(ansi.c_str());
  EXPECT_EQ(WideView(text, SysStringLen(text)), wide);
  SysFreeString(text);
  EXPECT_EQ(AnsiToBSTR(nullptr), nullptr);
}

// Full-width dot, backslash and slash, and a lone surrogate. In code page 1252 the first three
// have look-alikes; no code page holds the last.
TEST(Text, NeverShowsACharacterAsOneThatItResembles) {
  for (const WideString& wide : {WideString{0xFF0E, 0xFF0E, 0xFF3C, 'e'}, WideString{0xFF0F, 'e'},
                                 WideString{'a', 0xD800, 'e'}}) {
    const std::string ansi = WideToAnsi(wide);
    const std::optional<std::string> exact = WideToExactAnsi(wide);
    // Which branch runs depends on the code page. An exact text must convert back to the same
    // characters; otherwise the lossy one may hold no dot or slash, or the first sample could turn
    // into a path that climbs a directory.
    if (exact) {
      EXPECT_EQ(*exact, ansi);
      EXPECT_EQ(AnsiToWide(ansi), wide);
    } else {
      EXPECT_EQ(ansi.find_first_of("./\\"), std::string::npos) << ansi;
      EXPECT_NE(AnsiToWide(ansi), wide);
    }
    const CComBSTR2 secret(wide);
    EXPECT_EQ(secret.ToExactAnsi().has_value(), exact.has_value());
  }
  EXPECT_FALSE(WideToExactAnsi(WideString{0xDC00}));
  EXPECT_EQ(WideToExactAnsi(WideString{'a', 0xE9}), test::Ansi("aé"));
  EXPECT_EQ(CComBSTR2::FromUTF8("").ToExactAnsi(), "");
}

TEST(CComBSTR2, NullAndEmptyBothReadAsAnEmptyText) {
  const CComBSTR2 null(static_cast<const char*>(nullptr));
  const CComBSTR2 empty = CComBSTR2::FromUTF8("");
  // Null stays null in a copy and empty stays a real string, although both read alike.
  EXPECT_EQ(CComBSTR2(null).Bstr(), nullptr);
  EXPECT_NE(CComBSTR2(empty).Bstr(), nullptr);
  EXPECT_STREQ(null.ToAnsi().data(), "");
  EXPECT_STREQ(empty.ToUTF8().data(), "");
}

TEST(CComBSTR2, ACopyOutlivesItsSource) {
  CComBSTR2 copy("a longer text");
  // Asks for the narrow text of the old value first; after the assignments below it must not show
  // up again.
  copy.ToAnsi();
  {
    CComBSTR2 source("text");
    const std::string_view narrow = source.ToUTF8();
    copy = source;
    // Self-assignment, which must not lose the text.
    copy = *&copy;
    EXPECT_NE(copy.ToUTF8().data(), narrow.data());
  }
  const CComBSTR2 moved(std::move(copy));
  EXPECT_STREQ(moved.ToUTF8().data(), "text");
}

}  // namespace
}  // namespace kestorin
