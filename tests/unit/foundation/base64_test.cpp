/*
 * Checks the Base64 encoder and decoder in both of their forms, the one that returns a buffer and
 * the one that fills a given span and answers a length, or -1 for lack of room.
 */
#include "Component/foundation/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kestorin {
namespace {

TEST(Base64, MatchesTheVectorsOfRfc4648) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xFE", "+//+"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(AsText(Base64Encode(AsBytes(bytes))), text);
    EXPECT_EQ(AsText(Base64Decode(text).value()), bytes);
    // An empty span only measures: the answer is the decoded size.
    EXPECT_EQ(Base64Decode(text, {}), static_cast<int>(bytes.size()));
  }
}

TEST(Base64, SkipsWhiteSpaceAndRefusesAllElse) {
  EXPECT_EQ(AsText(Base64Decode(" Zm\r\n9v\tY\vg = \f=\n").value()), "foob");
  // In "Zh==" the h is 33, 100001 in binary, and its low four bits, which belong to no byte, are
  // not zero.
  for (const char* text : {"=", "Z", "Z===", "Zg", "Zg=", "Zg===", "Zm8", "Zm8==", "Zm9v=",
                           "Zg==Zg==", "Zg=x=", "Zh==", "Zm9=", "Zm9-", "Zm9\xC3"}) {
    EXPECT_FALSE(Base64Decode(text)) << text;
  }
}

TEST(Base64, NeedsRoomForTheTerminatorOrThePartialByte) {
  std::array<char, 5> text;
  EXPECT_EQ(Base64Encode(AsBytes("f"), std::span(text).first(4)), -1);
  EXPECT_EQ(Base64Encode(AsBytes("f"), text), 4);
  EXPECT_STREQ(text.data(), "Zg==");

  std::array<uint8_t, 3> bytes;
  // One byte comes out, yet two are needed, since the partial byte after it takes room too.
  EXPECT_EQ(Base64Decode("Zg==", std::span(bytes).first(1)), -1);
  EXPECT_EQ(Base64Decode("Zg==", std::span(bytes).first(2)), 1);
  EXPECT_EQ(Base64Decode("Zm9v", std::span(bytes).first(2)), -1);
  EXPECT_EQ(Base64Decode("Zm9v", bytes), 3);
}

TEST(Base64, BreaksLinesAfterSeventyCharacters) {
  const auto lines = [](size_t zeros) {
    return std::string(AsText(Base64EncodeLines(SecretBytes(zeros))));
  };
  const std::string line = std::string(70, 'A') + "\r\n";
  EXPECT_EQ(lines(51), std::string(68, 'A'));
  // 52 bytes give 72 characters, 70 of them A, so the padding falls on a second line. A full last
  // line ends in a break too, a shorter one does not.
  EXPECT_EQ(lines(52), line + "==");
  EXPECT_EQ(lines(105), line + line);
}

}  // namespace
}  // namespace kestorin
