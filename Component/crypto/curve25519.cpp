#include "Component/crypto/curve25519.h"

#include "Component/foundation/bytes.h"

namespace kestorin {
namespace {

constexpr size_t kLimbs = 5;
constexpr int kLimbBits = 51;
constexpr uint64_t kLimbMask = (uint64_t{1} << kLimbBits) - 1;
// What a carry out of the top limb is worth: 2^255 modulo p.
constexpr uint64_t kWrap = 19;

// A number modulo p = 2^255 - 19. A product has limbs of barely more than 51 bits; a sum or
// difference of two products has limbs below 2^53, and is multiplied before it is added to again.
struct Element {
  uint64_t limbs[kLimbs];
};

constexpr Element kA24 = {{121665}};

Element operator+(Element a, const Element& b) {
  for (size_t i = 0; i < kLimbs; ++i) a.limbs[i] += b.limbs[i];
  return a;
}

// Adds 2p first, so that no limb goes below zero.
Element operator-(Element a, const Element& b) {
  for (size_t i = 0; i < kLimbs; ++i) a.limbs[i] += 2 * kLimbMask - b.limbs[i];
  a.limbs[0] -= 2 * (kWrap - 1);
  return a;
}

Element operator*(const Element& a, const Element& b) {
  Element product;
  __uint128_t column = 0;
#pragma GCC unroll 5
  for (size_t k = 0; k < kLimbs; ++k) {
#pragma GCC unroll 5
    for (size_t i = 0; i < kLimbs; ++i) {
      column +=
          __uint128_t{a.limbs[i]} * (i <= k ? b.limbs[k - i] : kWrap * b.limbs[kLimbs + k - i]);
    }
    product.limbs[k] = static_cast<uint64_t>(column) & kLimbMask;
    column >>= kLimbBits;
  }
  product.limbs[0] += kWrap * static_cast<uint64_t>(column);
  product.limbs[1] += product.limbs[0] >> kLimbBits;
  product.limbs[0] &= kLimbMask;
  return product;
}

// z^(p - 2). The exponent, 2^255 - 21, has all of its 255 bits set but bits 2 and 4.
Element Invert(const Element& z) {
  Element power = z;
  for (int bit = 253; bit >= 0; --bit) {
    power = power * power;
    if (bit != 2 && bit != 4) power = power * z;
  }
  return power;
}

// Bit 255 lies beyond the limbs, and so is ignored as the RFC demands.
Element Decode(const Curve25519Value& bytes) {
  Element element = {};
  for (size_t bit = 0; bit < kLimbs * kLimbBits; ++bit) {
    element.limbs[bit / kLimbBits] |= uint64_t{bytes[bit / 8] >> bit % 8 & 1u} << bit % kLimbBits;
  }
  return element;
}

// Writes the least residue of a product, which is below 2p.
void Encode(Curve25519Value& bytes, Element& element) {
  // Adding 19 reaches 2^255 exactly when p must be taken off, which adds 19 to the low 255 bits.
  uint64_t overflow = kWrap;
  for (const uint64_t limb : element.limbs) overflow = (limb + overflow) >> kLimbBits;
  element.limbs[0] += kWrap * overflow;
  for (size_t i = 1; i < kLimbs; ++i) element.limbs[i] += element.limbs[i - 1] >> kLimbBits;

  bytes = {};
  for (size_t bit = 0; bit < kLimbs * kLimbBits; ++bit) {
    bytes[bit / 8] |= (element.limbs[bit / kLimbBits] >> bit % kLimbBits & 1) << bit % 8;
  }
}

// The u-coordinate x / z.
struct Point {
  Element x;
  Element z;
};

void SwapIf(uint64_t bit, Point& a, Point& b) {
  uint64_t mask = 0 - bit;
  __asm__("" : "+r"(mask));  // Or the optimiser may see that there are two cases, and branch.
  for (Element Point::*coordinate : {&Point::x, &Point::z}) {
    for (size_t i = 0; i < kLimbs; ++i) {
      const uint64_t difference = mask & ((a.*coordinate).limbs[i] ^ (b.*coordinate).limbs[i]);
      (a.*coordinate).limbs[i] ^= difference;
      (b.*coordinate).limbs[i] ^= difference;
    }
  }
}

// (low, high) becomes (2 low, low + high), where high - low has the u-coordinate `u`.
void LadderStep(Point& low, Point& high, const Element& u) {
  const Element a = low.x + low.z;
  const Element b = low.x - low.z;
  const Element aa = a * a;
  const Element bb = b * b;
  const Element e = aa - bb;
  const Element da = (high.x - high.z) * a;
  const Element cb = (high.x + high.z) * b;
  const Element sum = da + cb;
  const Element difference = da - cb;
  high = {sum * sum, u * (difference * difference)};
  low = {aa * bb, e * (aa + kA24 * e)};
}

}  // namespace

void Curve25519ScalarMult(Curve25519Value& result, const Curve25519Value& scalar,
                          const Curve25519Value& u) {
  Curve25519Value clamped = scalar;
  clamped[0] &= 248;
  clamped[31] = (clamped[31] & 127) | 64;

  const Element base = Decode(u);
  Point low = {.x = {{1}}, .z = {}};
  Point high = {.x = base, .z = {{1}}};
  for (int position = 254; position >= 0; --position) {
    const uint64_t bit = clamped[position / 8] >> position % 8 & 1;
    SwapIf(bit, low, high);
    LadderStep(low, high, base);
    SwapIf(bit, low, high);
  }
  low.x = low.x * Invert(low.z);
  Encode(result, low.x);

  Wipe(&clamped, sizeof clamped);
  Wipe(&low, sizeof low);
  Wipe(&high, sizeof high);
}

}  // namespace kestorin
