// Vector code that is written once and compiled for SSE2, AVX2 and AVX-512; the processor decides
// at run time which copy is used.
//
// A kernel and the helpers it calls are always inlined, so that they take on the instruction set
// of the function they land in. They pass vectors by reference, because the calling convention for
// vector values depends on that instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace kestorin {

// In bytes.
enum class VectorWidth : size_t { kSse2 = 16, kAvx2 = 32, kAvx512 = 64 };

inline VectorWidth WidestVectors() {
  if (__builtin_cpu_supports("avx512f")) return VectorWidth::kAvx512;
  return __builtin_cpu_supports("avx2") ? VectorWidth::kAvx2 : VectorWidth::kSse2;
}

template <typename Lane, size_t kWidth>
struct VectorOf {
  using Type [[gnu::vector_size(kWidth)]] = Lane;
};

template <typename Lane, size_t kWidth>
using Vector = typename VectorOf<Lane, kWidth>::Type;

template <typename V>
[[gnu::always_inline]] inline void XorVector(uint8_t* output, const uint8_t* input, const V& mask) {
  V value;
  std::memcpy(&value, input, sizeof value);
  value ^= mask;
  std::memcpy(output, &value, sizeof value);
}

template <template <size_t> class Kernel, typename... Arguments>
[[gnu::target("avx512f")]] void RunWithAvx512(Arguments&&... arguments) {
  Kernel<64>::Run(arguments...);
}

template <template <size_t> class Kernel, typename... Arguments>
[[gnu::target("avx2")]] void RunWithAvx2(Arguments&&... arguments) {
  Kernel<32>::Run(arguments...);
}

// Calls Kernel<width>::Run(arguments...). The width is at most WidestVectors().
template <template <size_t> class Kernel, typename... Arguments>
void RunKernel(VectorWidth width, Arguments&&... arguments) {
  switch (width) {
    case VectorWidth::kAvx512:
      return RunWithAvx512<Kernel>(arguments...);
    case VectorWidth::kAvx2:
      return RunWithAvx2<Kernel>(arguments...);
    case VectorWidth::kSse2:
      return Kernel<16>::Run(arguments...);
  }
}

}  // namespace kestorin
