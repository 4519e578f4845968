/*
 * Implements the two AES modes on top of cryptoSSH2. Counter mode fills keystream_ with counter
 * values, has the base class encrypt them in place, XORs the result into the data and then
 * advances iv_. GCM leaves encryption and tag to a library context that is created on the first
 * packet and generates a nonce for each one. Both keep their position in the nonce sequence
 * between calls, so packets must go through in order.
 */
#include "Component/crypto/crypto_aes.h"

#include <algorithm>

namespace kestorin {
namespace {

// Writes the counter and its successors, rounding `length` up to whole vectors. Only the last byte
// of a block counts up, which is the top byte of every other lane.
template <size_t kWidth, Lowering>
struct CounterKernel {
  [[gnu::always_inline]] static void Run(uint8_t* blocks, const uint8_t* counter, size_t length) {
    constexpr size_t kBlocks = kWidth / 16;
    // On a little-endian machine the top byte of the second half is byte 15 of the block. An
    // overflow there falls off the end without touching byte 14, so the caller has to end a run
    // before the byte wraps.
    constexpr uint64_t kOne = uint64_t{1} << 56;
    uint64_t halves[2];
    std::memcpy(halves, counter, sizeof halves);
    Vector<uint64_t, kWidth> values = {}, step = {};
#pragma GCC unroll 4
    for (size_t block = 0; block < kBlocks; ++block) {
      values[2 * block] = halves[0];
      values[2 * block + 1] = halves[1] + block * kOne;
      step[2 * block + 1] = kBlocks * kOne;
    }
    for (size_t offset = 0; offset < length; offset += kWidth, values += step) {
      std::memcpy(blocks + offset, &values, kWidth);
    }
  }
};

template <size_t kWidth, Lowering kLowering>
struct XorKernel {
  [[gnu::always_inline]] static void Run(uint8_t* output, const uint8_t* input,
                                         const uint8_t* keystream, size_t length) {
    size_t offset = 0;
    // With 64-byte vectors, 100 bytes go as one vector of 64, two of 16 in the narrower kernel,
    // and 4 single bytes.
    for (; offset + kWidth <= length; offset += kWidth) {
      Vector<uint64_t, kWidth> mask;
      std::memcpy(&mask, keystream + offset, kWidth);
      XorVector(output + offset, input + offset, mask);
    }
    if constexpr (kWidth > 16) {
      XorKernel<16, kLowering>::Run(output + offset, input + offset, keystream + offset,
                                    length - offset);
    } else {
      for (; offset < length; ++offset) output[offset] = input[offset] ^ keystream[offset];
    }
  }
};

}  // namespace

bool cryptoAESctr::Crypt(Direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
                         uint32_t length) {
  for (uint32_t done = 0; done < length;) {
    // A run ends where the last counter byte would wrap. If that byte is 250, the first run has 6
    // blocks or 96 bytes; of 100 bytes, the other 4 go into a second run, after AdvanceCounter has
    // carried into the next byte.
    const uint32_t run = std::min(length - done, (kMaxRunBlocks - iv_.back()) * kBlockSize);
    const uint32_t blocks = (run + kBlockSize - 1) / kBlockSize;
    // A run has at most 4096 bytes, a multiple of 16, 32 and 64, so rounding up to whole vectors
    // of these widths stays inside keystream_.
    RunKernel<CounterKernel>(code_, keystream_, iv_.data(), run);
    // Decrypting needs the same keystream, so the counter blocks are encrypted in both directions.
    if (!cryptoSSH2::Crypt(kEncrypt, sequence, keystream_, keystream_, blocks * kBlockSize)) {
      return false;
    }
    RunKernel<XorKernel>(code_, destination + done, source + done, keystream_, run);
    AdvanceCounter(blocks);
    done += run;
  }
  return true;
}

void cryptoAESctr::AdvanceCounter(uint32_t blocks) {
  uint32_t carry = blocks;
  // The IV is one big-endian number. If it ends in 01 FA, adding 6 makes the last byte 00 and
  // carries 1, giving 02 00. A carry out of the first byte is dropped.
  for (auto byte = iv_.rbegin(); byte != iv_.rend() && carry != 0; ++byte) {
    carry += *byte;
    *byte = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
}

uint32_t cryptoAESgcm::DecryptLength(uint32_t, const uint8_t* source, uint32_t available) {
  return available < kLengthBytes ? 0 : LoadU32(source);
}

// The library has one signature for the commands that read `data` and for those that write it.
bool cryptoAESgcm::Control(int command, int argument, const uint8_t* data) {
  return libcrypto.EVP_CIPHER_CTX_ctrl(context_.get(), command, argument,
                                       const_cast<uint8_t*>(data)) > 0;
}

// The context takes the whole nonce, and from then on counts its last 8 bytes up by itself.
bool cryptoAESgcm::InitContext(Direction direction) {
  // As the argument of this command, -1 stands for the full IV instead of a fixed part of it.
  constexpr int kWholeNonce = -1;
  constexpr int kSameDirection = -1;
  context_.reset(libcrypto.EVP_CIPHER_CTX_new());
  return context_ &&
         libcrypto.EVP_CipherInit(context_.get(), LibraryCipher(), nullptr, iv_.data(),
                                  direction) &&
         Control(EVP_CTRL_GCM_SET_IV_FIXED, kWholeNonce, iv_.data()) &&
         libcrypto.EVP_CipherInit(context_.get(), nullptr, key_.data(), nullptr, kSameDirection);
}

bool cryptoAESgcm::Crypt(Direction direction, uint32_t, uint8_t* destination, const uint8_t* source,
                         uint32_t length) {
  // A failed setup is remembered, so later packets fail without another attempt.
  if (state_ == State::kFresh) state_ = InitContext(direction) ? State::kReady : State::kUnusable;
  if (state_ != State::kReady) return false;

  const auto feed = [this](uint8_t* output, const uint8_t* input, uint32_t count) {
    // In this mode EVP_Cipher answers a byte count, which may be 0, and a negative number on
    // failure.
    return libcrypto.EVP_Cipher(context_.get(), output, input, count) >= 0;
  };
  const int tagLength = static_cast<int>(TagLength());
  const uint32_t tagOffset = kLengthBytes + length;

  uint8_t lastNonceByte = 0;
  // This puts the current nonce in place and steps to the next, so it must run once per packet and
  // before any data. The byte it hands back is not needed.
  if (!Control(EVP_CTRL_GCM_IV_GEN, 1, &lastNonceByte)) return false;
  if (direction == kDecrypt && !Control(EVP_CTRL_GCM_SET_TAG, tagLength, source + tagOffset)) {
    return false;
  }
  // A null output marks the input as additional data, which must come before the packet itself.
  if (!feed(nullptr, source, kLengthBytes)) return false;
  std::memmove(destination, source, kLengthBytes);
  // When decrypting, plaintext reaches the destination before the tag is compared, so it must not
  // be used unless Crypt answers true.
  if (!feed(destination + kLengthBytes, source + kLengthBytes, length)) return false;
  // Without input the library finishes the packet, and when decrypting compares the tag.
  if (!feed(nullptr, nullptr, 0)) return false;
  return direction == kDecrypt || Control(EVP_CTRL_GCM_GET_TAG, tagLength, destination + tagOffset);
}

}  // namespace kestorin
