/*
 * Computes ChaCha20 keystream for several blocks at a time and XORs it into the data.
 * ChachaEncryptBytes starts a ChachaKernel according to `code`; its Run takes whole batches, hands
 * the rest to kernels of half the width, and at 16 bytes finishes in a padded local buffer. The
 * state is all that lasts between calls: key, nonce and a block counter that Run moves on, so the
 * next call continues with the next block. Key and nonce must both be set before the first byte is
 * processed.
 */
#include "Component/crypto/chacha20.h"

#include <bit>

#include "Component/foundation/bytes.h"

namespace kestorin {
namespace {

static_assert(std::endian::native == std::endian::little, "words are copied from and to bytes");

constexpr size_t kBlockSize = 64;
constexpr size_t kKeyWord = 4;
constexpr size_t kCounterWord = 12;
constexpr size_t kNonceWord = 14;
constexpr int kDoubleRounds = 10;

void SetCounter(ChachaState& state, uint64_t counter) {
  state[kCounterWord] = LowPart(counter);
  state[kCounterWord + 1] = HighPart(counter);
}

// The two words are joined for the addition so that a carry out of the low one reaches the high
// one.
void AdvanceCounter(ChachaState& state, uint64_t blocks) {
  SetCounter(state, MakeU64(state[kCounterWord], state[kCounterWord + 1]) + blocks);
}

// Works on a batch of consecutive blocks: vector i holds word i, with one block in each lane.
template <size_t kWidth, Lowering kLowering>
struct ChachaKernel {
  using Words = Vector<uint32_t, kWidth>;
  using Batch = Words[16];
  static constexpr size_t kLanes = kWidth / sizeof(uint32_t);
  static constexpr size_t kBatchSize = kLanes * kBlockSize;
  using EachLane = std::make_index_sequence<kLanes>;

  template <int kBits>
  [[gnu::always_inline]] static void Mix(Words& a, const Words& b, Words& d) {
    a += b;
    d ^= a;
    d = d << kBits | d >> (32 - kBits);
  }

  [[gnu::always_inline]] static void QuarterRound(Words& a, Words& b, Words& c, Words& d) {
    Mix<16>(a, b, d);
    Mix<12>(c, d, b);
    Mix<8>(a, b, d);
    Mix<7>(c, d, b);
  }

  [[gnu::always_inline]] static void DoubleRound(Batch& x) {
    QuarterRound(x[0], x[4], x[8], x[12]);
    QuarterRound(x[1], x[5], x[9], x[13]);
    QuarterRound(x[2], x[6], x[10], x[14]);
    QuarterRound(x[3], x[7], x[11], x[15]);
    // The first four calls worked down the columns of the 4 by 4 word matrix; these four take its
    // diagonals, which lets the columns influence each other.
    QuarterRound(x[0], x[5], x[10], x[15]);
    QuarterRound(x[1], x[6], x[11], x[12]);
    QuarterRound(x[2], x[7], x[8], x[13]);
    QuarterRound(x[3], x[4], x[9], x[14]);
  }

  // XorBatch calls this twice with an unchanged state: on zeros, to load the starting words, and
  // after the rounds, to add those same words again. Both calls must give lane n the counter plus
  // n.
  template <size_t... kLane>
  [[gnu::always_inline]] static void AddState(Batch& x, const ChachaState& state,
                                              std::index_sequence<kLane...>) {
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) x[i] += state[i];
    const Words offsets = {kLane...};
    // With a low word of 0xFFFFFFFE and four lanes the sums are 0xFFFFFFFE, 0xFFFFFFFF, 0 and 1.
    // The last two are below their offsets 2 and 3, so those lanes subtract -1 and their high word
    // goes up by one.
    x[kCounterWord] += offsets;
    // A comparison gives -1 in the lanes where it holds: those whose low counter word wrapped.
    x[kCounterWord + 1] -= reinterpret_cast<Words>(offsets + state[kCounterWord] < offsets);
  }

  // Interleaves the words of the two halves of a batch, like a perfect shuffle of cards.
  template <size_t... kLane>
  [[gnu::always_inline]] static void Riffle(Batch& to, const Batch& from,
                                            std::index_sequence<kLane...>) {
#pragma GCC unroll 8
    for (size_t i = 0; i < 8; ++i) {
      // For four lanes the indices are 0, 4, 1, 5 here and 2, 6, 3, 7 below, where 4 to 7 mean the
      // second vector.
      to[2 * i] = __builtin_shufflevector(from[i], from[i + 8], kLane / 2 + kLane % 2 * kLanes...);
      to[2 * i + 1] = __builtin_shufflevector(from[i], from[i + 8],
                                              (kLanes + kLane) / 2 + kLane % 2 * kLanes...);
    }
  }

  [[gnu::always_inline]] static void XorBatch(const ChachaState& state, const uint8_t* input,
                                              uint8_t* output) {
    Batch x = {};
    AddState(x, state, EachLane());
    for (int round = 0; round < kDoubleRounds; ++round) DoubleRound(x);
    AddState(x, state, EachLane());

    // Four shuffles bring the 16 words of each block together, whatever the number of lanes.
    Batch y;
    // Each shuffle rotates the bits of a word's position in the batch left by one, so four of them
    // move the word number to the low end. With four lanes, word 5 of block 2 starts at 5 * 4 + 2
    // = 22 and ends at 2 * 16 + 5 = 37.
    Riffle(y, x, EachLane());
    Riffle(x, y, EachLane());
    Riffle(y, x, EachLane());
    Riffle(x, y, EachLane());
#pragma GCC unroll 16
    for (size_t i = 0; i < 16; ++i) XorVector(output + i * kWidth, input + i * kWidth, x[i]);
  }

  [[gnu::always_inline]] static void Run(ChachaState& state, const uint8_t* input, uint8_t* output,
                                         size_t count) {
    for (; count >= kBatchSize; count -= kBatchSize, input += kBatchSize, output += kBatchSize) {
      XorBatch(state, input, output);
      AdvanceCounter(state, kLanes);
    }
    if (count == 0) return;
    // A packet length or a Poly1305 key needs one block, not a whole batch of wide vectors.
    if constexpr (kWidth > 16) {
      ChachaKernel<kWidth / 2, kLowering>::Run(state, input, output, count);
    } else {
      uint8_t padded[kBatchSize] = {};
      std::memcpy(padded, input, count);
      XorBatch(state, padded, padded);
      // The counter moves by the blocks that were used, not by the lanes computed: 100 bytes count
      // as 2 blocks.
      AdvanceCounter(state, (count + kBlockSize - 1) / kBlockSize);
      std::memcpy(output, padded, count);
      // Past `count` the buffer holds bare keystream, because zeros were encrypted there.
      Wipe(padded, sizeof padded);
    }
  }
};

}  // namespace

void ChachaKeySetup(ChachaState& state, const uint8_t* key, uint32_t keyBits) {
  const bool longKey = keyBits == 256;
  std::memcpy(state.data(), longKey ? "expand 32-byte k" : "expand 16-byte k", 16);
  std::memcpy(&state[kKeyWord], key, 16);
  // A 16-byte key fills both halves of the key words, and nothing behind its 16 bytes is read.
  std::memcpy(&state[kKeyWord + 4], longKey ? key + 16 : key, 16);
}

void ChachaIvSetup(ChachaState& state, const uint8_t* nonce, uint64_t counter) {
  SetCounter(state, counter);
  std::memcpy(&state[kNonceWord], nonce, 8);
}

void ChachaEncryptBytes(ChachaState& state, const uint8_t* input, uint8_t* output, size_t count,
                        VectorCode code) {
  RunKernel<ChachaKernel>(code, state, input, output, count);
}

}  // namespace kestorin
