// What the tests of the crypto layer share. They call libcrypto directly, as an independent check.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Component/crypto/bignum.h"
#include "Component/crypto/simd.h"
#include "Component/foundation/buffer.h"
#include "Component/openssl/binding.h"

namespace kestorin {

using Data = std::vector<uint8_t>;

inline Data ToData(Bytes bytes) { return {bytes.begin(), bytes.end()}; }

// Two digits make one byte. With an odd count the last digit stands alone: "abc" gives 0xAB, 0x0C.
// A pair such as "g1" makes std::stoi throw.
inline Data FromHex(std::string_view hex) {
  Data bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The same bytes on every run.
inline Data Noise(size_t size, size_t seed = 0) {
  // The size is part of the seed, so Noise(10) is not the start of Noise(20). Noise(10, 1) seeds
  // with 100,013.
  std::mt19937 generator(static_cast<uint32_t>(size + 100'003 * seed));
  Data bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

// Every width in plain code, and in native code all that this processor can run.
inline std::vector<VectorCode> VectorWidths() {
  std::vector<VectorCode> codes;
  for (const VectorWidth width : {VectorWidth::kSse2, VectorWidth::kAvx2, VectorWidth::kAvx512}) {
    codes.emplace_back(width, Lowering::kPlain);
    // The comparison relies on the enumerators growing with the width. Where WidestVectors() is
    // kAvx2, the list holds three plain entries and two native ones.
    if (width <= WidestVectors()) codes.emplace_back(width);
  }
  return codes;
}

inline std::ostream& operator<<(std::ostream& out, const VectorCode& code) {
  return out << "width " << size_t(code.width)
             << (code.lowering == Lowering::kPlain ? " in plain code" : "");
}

// 2^exponent + addend.
inline BignumPtr PowerOfTwo(int exponent, BN_ULONG addend = 0) {
  BignumPtr number = NewBignum();
  BN_set_bit(number.get(), exponent);
  BN_add_word(number.get(), addend);
  return number;
}

inline void PutField(Buffer& to, std::string_view text) { to.PutCString(text); }
inline void PutField(Buffer& to, const Data& bytes) { to.PutString(bytes); }
inline void PutField(Buffer& to, const BIGNUM* number) { to.PutMPInt(number); }
inline void PutField(Buffer& to, const BignumPtr& number) { to.PutMPInt(number.get()); }
inline void PutField(Buffer& to, int value) {
  const BignumPtr number = NewBignum();
  // BN_set_word takes an unsigned word, so a negative value would turn into a huge positive one:
  // pass only 0 and above.
  BN_set_word(number.get(), value);
  to.PutMPInt(number.get());
}

// Texts and bytes as SSH strings, numbers as mpints.
template <typename... Fields>
Data Wire(const Fields&... fields) {
  Buffer buffer;
  (PutField(buffer, fields), ...);
  return ToData(buffer.View());
}

inline Data operator+(Data front, const Data& back) {
  for (const uint8_t byte : back) front.push_back(byte);
  return front;
}

inline Data EcPublicPoint(const EVP_PKEY* key) {
  // Room for a P-521 point: one format byte and two coordinates of 66 bytes, 1 + 2 * 66 = 133. A
  // P-256 point is cut to 65.
  Data point(133);
  size_t length = 0;
  EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point.data(), point.size(), &length);
  point.resize(length);
  return point;
}

inline Data Derive(EVP_PKEY* own, EVP_PKEY* peer) {
  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new(own, nullptr), EVP_PKEY_CTX_free);
  Data secret(66);
  // Goes in as the room at hand and comes back as the size of the secret: 32 for P-256, the full
  // 66 for P-521.
  size_t length = secret.size();
  EXPECT_EQ(EVP_PKEY_derive_init(context.get()), 1);
  EXPECT_EQ(EVP_PKEY_derive_set_peer(context.get(), peer), 1);
  EXPECT_EQ(EVP_PKEY_derive(context.get(), secret.data(), &length), 1);
  secret.resize(length);
  return secret;
}

// While it lives, one entry of the binding table answers 0 or null.
template <typename Result, typename... Parameters>
class FailingCall {
 public:
  using Function = Result (*)(Parameters...);

  // Result and Parameters are deduced from the pointer to member. The table is shared, so every
  // call through that entry fails until the destructor puts the old function back; two objects on
  // one entry must end in reverse order.
  explicit FailingCall(Result (*BindingTable::*entry)(Parameters...))
      : entry_(OpenSSLBindingTable.*entry),
        original_(std::exchange(entry_, [](Parameters...) { return Result(); })) {}
  ~FailingCall() { entry_ = original_; }

 private:
  // Must be declared before original_: members are initialized in this order, and original_ is set
  // by an exchange through this reference.
  Function& entry_;
  const Function original_;
};

}  // namespace kestorin
