// AES in counter mode (RFC 4344) and in Galois/Counter Mode (RFC 5647).
#pragma once

#include "Component/crypto/crypto_cipher.h"
#include "Component/crypto/simd.h"

namespace kestorin {

// The IV is the counter, and the library encrypts runs of its values in ECB mode. Every call starts
// on a fresh block of keystream.
class cryptoAESctr : public cryptoSSH2 {
 public:
  explicit cryptoAESctr(const CipherKind& kind, VectorCode code = WidestVectors())
      : cryptoSSH2(kind), code_(code) {}
  ~cryptoAESctr() override { Wipe(keystream_, sizeof keystream_); }

 private:
  static constexpr uint32_t kBlockSize = 16;
  // Within a run only the last byte of the counter changes.
  static constexpr uint32_t kMaxRunBlocks = 256;

  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
  void AdvanceCounter(uint32_t blocks);

  const VectorCode code_;
  alignas(64) uint8_t keystream_[kMaxRunBlocks * kBlockSize];
};

// The packet length stays in the clear and is authenticated as additional data.
class cryptoAESgcm : public cryptoSSH2 {
 public:
  using cryptoSSH2::cryptoSSH2;
  uint32_t DecryptLength(uint32_t sequence, const uint8_t* source, uint32_t available) override;

 private:
  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
  bool InitContext(Direction direction);
  bool Control(int command, int argument, const uint8_t* data);

  enum class State { kFresh, kReady, kUnusable };
  State state_ = State::kFresh;
};

}  // namespace kestorin
