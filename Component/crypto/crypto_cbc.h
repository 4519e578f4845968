// The CBC ciphers with 8-byte blocks (RFC 4253 section 6.3), over the library's low-level routines.
// These advance the IV in place, so the chaining runs on from one call to the next. FIPS mode
// allows none of them.
#pragma once

#include "Component/crypto/crypto_cipher.h"

namespace kestorin {

template <typename Schedule>
class ScheduledCipher : public cryptoSSH2 {
 public:
  using cryptoSSH2::cryptoSSH2;
  ~ScheduledCipher() override { Wipe(&schedule_, sizeof schedule_); }

 protected:
  Schedule schedule_{};
};

class crypto2DES : public ScheduledCipher<DES_key_schedule> {
 public:
  using ScheduledCipher::ScheduledCipher;
  void SetKey(const uint8_t* key) override;

 private:
  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
};

class cryptoBF2 : public ScheduledCipher<BF_KEY> {
 public:
  using ScheduledCipher::ScheduledCipher;
  void SetKey(const uint8_t* key) override;

 private:
  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
};

class cryptoCAST128 : public ScheduledCipher<CAST_KEY> {
 public:
  using ScheduledCipher::ScheduledCipher;
  void SetKey(const uint8_t* key) override;

 private:
  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
};

}  // namespace kestorin
