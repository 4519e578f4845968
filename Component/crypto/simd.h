// Vector code that is written once and compiled for SSE2, AVX2 and AVX-512; the processor decides
// at run time which copy is used. Each width is compiled once more as plain code, for the tests.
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

// How a kernel is compiled. Native code uses the instruction set of its width and runs only where
// the processor has it. Plain code is the same source without that instruction set, which the
// compiler lowers to the vectors of any x86-64: so the tests run every width on any processor.
enum class Lowering { kNative, kPlain };

struct VectorCode {
  // Not explicit: the product asks for native code by its width alone.
  VectorCode(VectorWidth vectorWidth, Lowering how = Lowering::kNative)
      : width(vectorWidth), lowering(how) {}
  VectorWidth width;
  Lowering lowering;
};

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

template <template <size_t, Lowering> class Kernel, typename... Arguments>
[[gnu::target("avx512f")]] void RunWithAvx512(Arguments&&... arguments) {
  Kernel<64, Lowering::kNative>::Run(arguments...);
}

template <template <size_t, Lowering> class Kernel, typename... Arguments>
[[gnu::target("avx2")]] void RunWithAvx2(Arguments&&... arguments) {
  Kernel<32, Lowering::kNative>::Run(arguments...);
}

template <template <size_t, Lowering> class Kernel, typename... Arguments>
void RunPlain(VectorWidth width, Arguments&&... arguments) {
  switch (width) {
    case VectorWidth::kAvx512:
      return Kernel<64, Lowering::kPlain>::Run(arguments...);
    case VectorWidth::kAvx2:
      return Kernel<32, Lowering::kPlain>::Run(arguments...);
    case VectorWidth::kSse2:
      return Kernel<16, Lowering::kPlain>::Run(arguments...);
  }
}

// Calls Kernel<width, lowering>::Run(arguments...). Native code is at most WidestVectors() wide.
template <template <size_t, Lowering> class Kernel, typename... Arguments>
void RunKernel(VectorCode code, Arguments&&... arguments) {
  if (code.lowering == Lowering::kPlain) return RunPlain<Kernel>(code.width, arguments...);
  switch (code.width) {
    case VectorWidth::kAvx512:
      return RunWithAvx512<Kernel>(arguments...);
    case VectorWidth::kAvx2:
      return RunWithAvx2<Kernel>(arguments...);
    case VectorWidth::kSse2:
      return Kernel<16, Lowering::kNative>::Run(arguments...);
  }
}

}  // namespace kestorin
