/*
 * Follows bytes through a Buffer: Put calls append in wire order, Get calls consume from the
 * front, and the tests compare what comes out and what remains. A read that cannot be met returns
 * 0 or nothing and marks the buffer malformed, whereas most writes beyond the limits throw. Big
 * numbers and curve points come from libcrypto through the binding table.
 */
#include "Component/foundation/buffer.h"

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include <functional>
#include <string>

#include "Component/openssl/binding.h"

namespace kestorin {
namespace {

using namespace std::string_view_literals;

BignumPtr Number(const char* hex) {
  // BN_hex2bn allocates the number itself when it finds a null pointer; the BignumPtr then owns
  // it.
  BIGNUM* number = nullptr;
  libcrypto.BN_hex2bn(&number, hex);
  return BignumPtr(number);
}

bool Equals(const BignumPtr& number, const char* hex) {
  return libcrypto.BN_cmp(number.get(), Number(hex).get()) == 0;
}

TEST(Buffer, WritesAndReadsTheWireTypes) {
  Buffer buffer;
  buffer.PutChar(0xFE);
  buffer.PutInt(0x80010203);
  buffer.PutInt64(0x0102030480060708);
  buffer.PutCString("a\0b"sv);
  buffer.PutString({});
  EXPECT_EQ(buffer.Text(), "\xFE\x80\1\2\3\1\2\3\4\x80\6\7\x08\0\0\0\3a\0b\0\0\0\0"sv);

  EXPECT_EQ(buffer.GetChar(), 0xFE);
  EXPECT_EQ(buffer.PeekInt(), 0x80010203);
  EXPECT_EQ(buffer.GetInt(), 0x80010203);
  EXPECT_EQ(buffer.GetInt64(), 0x0102030480060708u);
  EXPECT_EQ(buffer.GetText(), "a\0b"sv);
  EXPECT_TRUE(buffer.GetString());
  EXPECT_TRUE(buffer.Empty());
  EXPECT_FALSE(buffer.Malformed());
}

TEST(Buffer, AFailedReadIsRememberedUntilClear) {
  const BignumPtr number = Number("0");
  // The body follows its length field, 0x40001, so that the limit and not missing data causes the
  // refusal.
  const std::string tooLong = std::string("\0\4\0\1"sv) + std::string(Buffer::kMaxString + 1, 'x');
  const auto string = [](Buffer& b) { return b.GetString().has_value(); };
  const auto counted = [&](Buffer& b) { return b.GetBitCountedBignum(number.get()); };
  const struct {
    std::string_view input;
    std::function<uint64_t(Buffer&)> read;
    // Bytes left after the failure. An integer cut short consumes nothing, so "123" leaves 3,
    // while a string loses its length field before the body is missed: "\0\0\0\5abcd" leaves 4. A
    // bit count of 0xFFFFFFFF must not wrap: plus 7 in 32 bits it would be 6, which rounds to no
    // bytes at all.
    size_t left;
  } cases[] = {
      {"", &Buffer::GetChar, 0},
      {"123", &Buffer::GetInt, 3},
      {"1234567", &Buffer::GetInt64, 7},
      {"\0\0\0"sv, string, 3},
      {"\0\0\0\5abcd"sv, string, 4},
      {"\xFF\xFF\xFF\xFFx", string, 1},
      {tooLong, string, Buffer::kMaxString + 1},
      {"\0\0\0\2x"sv, [&](Buffer& b) { return b.GetMPInt(number.get()); }, 1},
      {"\0\x09x"sv, [&](Buffer& b) { return b.GetBignum16(number.get()); }, 1},
      {"\0\0\0\4x"sv, counted, 1},
      {"\x7F\xFF\xFF\xFFx", counted, 1},
      {"\xFF\xFF\xFF\xFFx", counted, 1},
  };
  for (const auto& [input, read, left] : cases) {
    SCOPED_TRACE(testing::PrintToString(input.substr(0, 8)));
    Buffer buffer(AsBytes(input));
    EXPECT_EQ(read(buffer), 0u);
    EXPECT_EQ(buffer.Length(), left);
    EXPECT_TRUE(buffer.Malformed());
    buffer.Clear();
    EXPECT_FALSE(buffer.Malformed());
  }
}

TEST(Buffer, GrowsOrCompactsWithoutLosingBytes) {
  std::string content;
  // Running numbers instead of one repeated character, so that bytes moved to a wrong place show
  // up.
  for (int i = 0; content.size() < 200'000; ++i) content += std::to_string(i);
  const auto piece = [&](size_t from, size_t to) { return content.substr(from, to - from); };

  Buffer buffer(AsBytes(piece(0, 30'000)));
  buffer.Consume(20'000);
  buffer.AppendCString(piece(30'000, 40'000));
  // Only 30,000 - 20,000 + 10,000 = 20,000 bytes are live, so the space of the consumed ones is
  // reused instead of growing.
  EXPECT_EQ(buffer.Capacity(), Buffer::kInitialCapacity);

  buffer.Consume(100);
  buffer.AppendCString(piece(40'000, 72'800));
  EXPECT_EQ(buffer.Capacity(), 98'369u);
  EXPECT_EQ(buffer.Ptr()[buffer.Length()], 0);

  // Asking for more than there is removes nothing, from either end. Only the 20,000, 100 and 800
  // bytes count, which leaves the piece from 20,100 to 72,000.
  buffer.Consume(buffer.Length() + 1);
  buffer.ConsumeEnd(buffer.Length() + 1);
  buffer.ConsumeEnd(800);
  EXPECT_TRUE(buffer.Text() == piece(20'100, 72'000));
}

TEST(Buffer, RefusesLoudlyBeyondItsLimitsAndKeepsItsContent) {
  const std::string tooLarge(Buffer::kMaxReservation, 'x');
  Buffer buffer(AsBytes("kept"));
  EXPECT_THROW(buffer.AppendCString(tooLarge), BufferFull);
  EXPECT_THROW(buffer.PutCString(tooLarge), BufferFull);
  EXPECT_THROW(buffer.Extend(SIZE_MAX), BufferFull);
  // Reports the limit by null, where the calls above throw.
  EXPECT_EQ(buffer.AppendSpace(Buffer::kMaxReservation + 1), nullptr);
  EXPECT_EQ(buffer.Text(), "kept");
  // A reservation may take the whole limit, while an append also needs room for its 0 byte.
  EXPECT_NE(Buffer().AppendSpace(Buffer::kMaxReservation), nullptr);

  const std::string largest = tooLarge.substr(1);
  for (int i = 0; i < 9; ++i) buffer.AppendCString(largest);
  // Nine pieces fit and the tenth does not; it must throw before anything changes, so the length
  // still counts nine.
  EXPECT_THROW(buffer.AppendCString(largest), BufferFull);
  EXPECT_EQ(buffer.Length(), 4 + 9 * largest.size());
  EXPECT_TRUE(buffer.Text().starts_with("keptx"));
}

TEST(Buffer, CutsLines) {
  Buffer buffer(AsBytes("abc\r\n\nd\re\nrest\r"));
  EXPECT_STREQ(buffer.GetLine().value().data(), "abc");
  EXPECT_EQ(buffer.GetLine(), "");
  EXPECT_EQ(buffer.GetLine(), "d\re");
  // Without a newline there is no line yet: the bytes stay in the buffer and nothing is marked
  // malformed.
  EXPECT_EQ(buffer.GetLine(), std::nullopt);
  EXPECT_EQ(buffer.Text(), "rest\r");
  EXPECT_FALSE(buffer.Malformed());
}

TEST(Buffer, WritesMPInts) {
  // Two's complement with the high bit as the sign: 0x80 needs a leading 0 to stay positive, and
  // -0x100 is 0x10000 - 0x100 = 0xFF00.
  const std::pair<const char*, std::string_view> cases[] = {
      {"0", "\0\0\0\0"sv},
      {"7F", "\0\0\0\1\x7F"sv},
      {"80", "\0\0\0\2\0\x80"sv},
      {"-1", "\0\0\0\1\xFF"sv},
      {"-100", "\0\0\0\2\xFF\0"sv},
      {"-80", "\0\0\0\2\xFF\x80"sv},  // Not the shorter 0x80: the sign byte stays.
      {"-DEADBEEF", "\0\0\0\5\xFF\x21\x52\x41\x11"sv},  // RFC 4251 section 5.
  };
  for (const auto& [hex, encoding] : cases) {
    Buffer buffer;
    buffer.PutMPInt(Number(hex).get());
    EXPECT_EQ(buffer.Text(), encoding) << hex;
  }
}

TEST(Buffer, ReadsBigNumbersAsMagnitudes) {
  const BignumPtr number = Number("5");
  Buffer buffer(
      AsBytes("\0\0\0\1\x80"
              "\0\0\0\0"
              "\0\x09\1\2"
              "\0\0\0\x08\7"
              "\0\0\0\x11\1\2\3"sv));
  // 0x80 reads as 128 and not as -128. The result counts the body alone, and a zero number gives 0
  // just as a failure does; Malformed tells them apart.
  EXPECT_EQ(buffer.GetMPInt(number.get()), 1u);
  EXPECT_TRUE(Equals(number, "80"));
  EXPECT_EQ(buffer.GetMPInt(number.get()), 0u);
  EXPECT_TRUE(Equals(number, "0"));
  EXPECT_EQ(buffer.GetBignum16(number.get()), 4u);
  EXPECT_TRUE(Equals(number, "0102"));
  // Null skips the number. This count includes the length field: 4 + 1 = 5, and for 17 bits 4 + 3
  // = 7.
  EXPECT_EQ(buffer.GetBitCountedBignum(nullptr), 5u);
  EXPECT_EQ(buffer.GetBitCountedBignum(number.get()), 7u);
  EXPECT_TRUE(Equals(number, "010203"));
  EXPECT_FALSE(buffer.Malformed());
}

TEST(Buffer, TakesOnlyUncompressedPointsOnTheCurve) {
  const EcKeyPtr key(libcrypto.EC_KEY_new_by_curve_name(NID_secp521r1));
  ASSERT_TRUE(libcrypto.EC_KEY_generate_key(key.get()));
  const EC_GROUP* group = libcrypto.EC_KEY_get0_group(key.get());
  const auto encode = [&](const EC_POINT* point) {
    Buffer buffer;
    EXPECT_TRUE(buffer.PutECPoint(group, point));
    return std::string(buffer.GetText());
  };
  const EcPointPtr point(libcrypto.EC_POINT_new(group));
  const auto decode = [&](std::string_view encoded) {
    Buffer buffer;
    buffer.PutCString(encoded);
    return buffer.GetECPoint(group, point.get());
  };

  const std::string good = encode(libcrypto.EC_KEY_get0_public_key(key.get()));
  ASSERT_EQ(good.size(), 133u);
  EXPECT_TRUE(decode(good));

  std::string offCurve = good;
  offCurve.back() ^= 1;
  // Refused in turn: the compressed form with X alone, the one-byte point at infinity, no bytes,
  // and a Y with one bit flipped.
  EXPECT_FALSE(decode("\2" + good.substr(1, 66)));
  EXPECT_FALSE(decode("\0"sv));
  EXPECT_FALSE(decode(""));
  EXPECT_FALSE(decode(offCurve));
  // The refused inputs left the point from the last good decoding untouched.
  EXPECT_EQ(encode(point.get()), good);
}

}  // namespace
}  // namespace kestorin
