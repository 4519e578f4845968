// Borrowed and secret byte strings, and the big-endian integers of the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kestorin {

using Bytes = std::span<const uint8_t>;
using MutableBytes = std::span<uint8_t>;

// Borrows the memory of the text, which must outlive the result; AsText does the same the other
// way.
inline Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(Bytes bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The empty assembly statement makes the zeros observable, so the optimiser must write them.
inline void Wipe(void* memory, size_t size) {
  // An empty block may have a null address, which memset must not be given.
  if (size == 0) return;
  std::memset(memory, 0, size);
  __asm__ __volatile__("" : : "r"(memory) : "memory");
}

// Takes the same time wherever the two differ.
inline bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t size) {
  uint8_t difference = 0;
  for (size_t i = 0; i < size; ++i) {
    difference |= a[i] ^ b[i];
    // Hides the value from the optimiser, which could otherwise leave the loop once a difference
    // is certain.
    __asm__ __volatile__("" : "+r"(difference));
  }
  return difference == 0;
}

// A vector that grows returns its old block through deallocate, so outgrown copies are wiped too,
// over their whole capacity.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  // Containers need this conversion to allocate types other than T.
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) {}
  T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* memory, size_t count) {
    Wipe(memory, count * sizeof(T));
    std::allocator<T>().deallocate(memory, count);
  }
  bool operator==(const WipingAllocator&) const = default;
};

using SecretBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

inline uint32_t LoadU32(const uint8_t* from) {
  // Each byte is widened before its shift, since a plain uint8_t becomes a signed int and 0x80 <<
  // 24 would reach the sign bit.
  return uint32_t{from[0]} << 24 | uint32_t{from[1]} << 16 | uint32_t{from[2]} << 8 | from[3];
}

inline void StoreU32(uint8_t* to, uint32_t value) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Takes the low half first: MakeU64(2, 1) is 0x100000002.
constexpr uint64_t MakeU64(uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; }
constexpr uint32_t HighPart(uint64_t value) { return static_cast<uint32_t>(value >> 32); }
constexpr uint32_t LowPart(uint64_t value) { return static_cast<uint32_t>(value); }

}  // namespace kestorin
