#include "Component/crypto/poly1305.h"

#include <immintrin.h>

#include <algorithm>
#include <type_traits>

namespace kestorin {
namespace {

constexpr size_t kBlockSize = 16;
constexpr size_t kLimbs = 5;
constexpr int kLimbBits = 26;
constexpr uint64_t kLimbMask = (1 << kLimbBits) - 1;
// 2^128, which is added to every whole block, as a bit of the top limb.
constexpr uint64_t kWholeBlockBit = 1 << 24;

// A number modulo 2^130 - 5. Limb is a 64-bit integer, or a vector of them for several numbers at
// once. Limbs stay below 2^32 and sums of five products below 2^64, with bits to spare.
template <typename Limb>
struct Residue {
  Limb limbs[kLimbs];
};

// sum += a * b for factors below 2^32, a bound that the compiler cannot see for itself: so vectors
// use the instruction that multiplies the low halves of their lanes.
using Limbs2 = Vector<uint64_t, 16>;
inline void AddLowProduct(Limbs2& sum, const Limbs2& a, const Limbs2& b) {
  sum += Limbs2(_mm_mul_epu32(__m128i(a), __m128i(b)));
}

using Limbs4 = Vector<uint64_t, 32>;
[[gnu::target("avx2")]] inline void AddLowProduct(Limbs4& sum, const Limbs4& a, const Limbs4& b) {
  sum += Limbs4(_mm256_mul_epu32(__m256i(a), __m256i(b)));
}

using Limbs8 = Vector<uint64_t, 64>;
[[gnu::target("avx512f")]] inline void AddLowProduct(Limbs8& sum, const Limbs8& a,
                                                     const Limbs8& b) {
  constexpr __mmask8 kAllLanes = 0xFF;
  sum += Limbs8(_mm512_maskz_mul_epu32(kAllLanes, __m512i(a), __m512i(b)));
}

// Plain code says what that instruction does, for any width.
template <Lowering kLowering, typename Limb>
[[gnu::always_inline]] inline void AddProduct(Limb& sum, const Limb& a, const Limb& b) {
  if constexpr (std::is_same_v<Limb, uint64_t>) {
    sum += a * b;
  } else if constexpr (kLowering == Lowering::kPlain) {
    constexpr uint64_t kLowHalf = 0xFFFFFFFF;
    sum += (a & kLowHalf) * (b & kLowHalf);
  } else {
    AddLowProduct(sum, a, b);
  }
}

// Adds the 128-bit number whose halves are `low` and `high`.
template <typename Limb>
[[gnu::always_inline]] inline void AddBlock(Residue<Limb>& h, const Limb& low, const Limb& high,
                                            uint64_t topBit) {
  h.limbs[0] += low & kLimbMask;
  h.limbs[1] += low >> 26 & kLimbMask;
  h.limbs[2] += (low >> 52 | high << 12) & kLimbMask;
  h.limbs[3] += high >> 14 & kLimbMask;
  h.limbs[4] += high >> 40 | topBit;
}

// Moves the excess of one limb into the next; that of the top limb wraps around, as 2^130 = 5.
template <typename Limb>
[[gnu::always_inline]] inline void Carry(Residue<Limb>& h, size_t from) {
  const Limb excess = h.limbs[from] >> kLimbBits;
  h.limbs[from] &= kLimbMask;
  h.limbs[(from + 1) % kLimbs] += from == kLimbs - 1 ? excess + (excess << 2) : excess;
}

// h *= r, leaving every limb below 2^27.
template <Lowering kLowering = Lowering::kNative, typename Limb>
[[gnu::always_inline]] inline void Multiply(Residue<Limb>& h, const Residue<Limb>& r) {
  Residue<Limb> product = {};
#pragma GCC unroll 5
  for (size_t j = 0; j < kLimbs; ++j) {
    const Limb wrapped = r.limbs[j] + (r.limbs[j] << 2);
#pragma GCC unroll 5
    for (size_t i = 0; i < kLimbs; ++i) {
      AddProduct<kLowering>(product.limbs[(i + j) % kLimbs], h.limbs[i],
                            i + j < kLimbs ? r.limbs[j] : wrapped);
    }
  }
  // Two chains that run side by side: 0, 1, 2, 3 and 3, 4, 0.
  constexpr size_t kCarryOrder[] = {0, 3, 1, 4, 2, 0, 3};
#pragma GCC unroll 7
  for (const size_t from : kCarryOrder) Carry(product, from);
#pragma GCC unroll 5
  for (size_t i = 0; i < kLimbs; ++i) h.limbs[i] = product.limbs[i];
}

using Number = Residue<uint64_t>;

// With n lanes, lane i takes blocks i, i + n, i + 2n ... and is multiplied by r^n between them and
// by r^(n-i) at the end. The sum of the lanes is then what block by block would have given.
template <size_t kWidth, Lowering kLowering>
struct Poly1305Kernel {
  using Limb = Vector<uint64_t, kWidth>;
  static constexpr size_t kLanes = kWidth / sizeof(uint64_t);
  static constexpr size_t kBatchSize = kLanes * kBlockSize;
  using EachLane = std::make_index_sequence<kLanes>;

  template <size_t... kLane>
  [[gnu::always_inline]] static void AddBatch(Residue<Limb>& h, const uint8_t* blocks,
                                              std::index_sequence<kLane...>) {
    Limb first, second;
    std::memcpy(&first, blocks, kWidth);
    std::memcpy(&second, blocks + kWidth, kWidth);
    AddBlock<Limb>(h, __builtin_shufflevector(first, second, 2 * kLane...),
                   __builtin_shufflevector(first, second, 2 * kLane + 1 ...), kWholeBlockBit);
  }

  // Takes the whole batches off the front of `message`, and sets `sum` to their accumulator.
  [[gnu::always_inline]] static void Run(Number& sum, const Number& r, Bytes& message) {
    const size_t length = message.size() - message.size() % kBatchSize;
    if (length == 0) return;

    Residue<Limb> between, atEnd = {};
    Number power = {{1}};
    for (size_t lane = kLanes; lane-- > 0;) {
      Multiply(power, r);
      for (size_t i = 0; i < kLimbs; ++i) atEnd.limbs[i][lane] = power.limbs[i];
    }
    for (size_t i = 0; i < kLimbs; ++i) between.limbs[i] = Limb{} + power.limbs[i];

    Residue<Limb> h = {};
    AddBatch(h, message.data(), EachLane());
    for (size_t offset = kBatchSize; offset < length; offset += kBatchSize) {
      Multiply<kLowering>(h, between);
      AddBatch(h, message.data() + offset, EachLane());
    }
    Multiply<kLowering>(h, atEnd);

#pragma GCC unroll 5
    for (size_t i = 0; i < kLimbs; ++i) {
      const Limb lanes = h.limbs[i];
      for (size_t lane = 0; lane < kLanes; ++lane) sum.limbs[i] += lanes[lane];
    }
    for (size_t i = 0; i < kLimbs; ++i) Carry(sum, i);
    message = message.subspan(length);
    Wipe(&atEnd, sizeof atEnd);
  }
};

Number ClampedMultiplier(const uint8_t* key) {
  uint64_t halves[2];
  std::memcpy(halves, key, sizeof halves);
  Number r = {};
  AddBlock<uint64_t>(r, halves[0] & 0x0FFFFFFC0FFFFFFF, halves[1] & 0x0FFFFFFC0FFFFFFC, 0);
  return r;
}

// A short last block ends in a 1 byte in place of the bit above the block.
void AbsorbBlock(Number& h, const Number& r, Bytes block) {
  uint8_t padded[kBlockSize + 1] = {};
  std::ranges::copy(block, padded);
  padded[block.size()] = 1;
  uint64_t halves[2];
  std::memcpy(halves, padded, sizeof halves);
  AddBlock(h, halves[0], halves[1], padded[kBlockSize] * kWholeBlockBit);
  Multiply(h, r);
}

// The low 128 bits of the least residue of h, which is below twice the prime.
__uint128_t LeastResidue(const Number& h) {
  // h + 5 reaches 2^130 exactly when the prime must be taken off, which adds 5 to the low bits.
  uint64_t overflow = 5;
  for (const uint64_t limb : h.limbs) overflow = (limb + overflow) >> kLimbBits;
  __uint128_t value = 5 * overflow;
  for (size_t i = 0; i < kLimbs; ++i) value += __uint128_t{h.limbs[i]} << (kLimbBits * i);
  return value;
}

}  // namespace

void Poly1305Auth(uint8_t* tag, Bytes message, const uint8_t* key, VectorCode code) {
  Number r = ClampedMultiplier(key);
  Number h = {};
  RunKernel<Poly1305Kernel>(code, h, r, message);
  for (size_t offset = 0; offset < message.size(); offset += kBlockSize) {
    AbsorbBlock(h, r, message.subspan(offset, std::min(kBlockSize, message.size() - offset)));
  }

  __uint128_t sum;
  std::memcpy(&sum, key + kBlockSize, sizeof sum);
  sum += LeastResidue(h);
  std::memcpy(tag, &sum, kPoly1305TagLength);
  Wipe(&r, sizeof r);
  Wipe(&h, sizeof h);
}

}  // namespace kestorin
