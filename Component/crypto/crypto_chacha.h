// The cipher "chacha20-poly1305@openssh.com". One ChaCha20 key hides the packet length, another the
// packet and the one-time Poly1305 key; the nonce is the sequence number, so the IV goes unused.
#pragma once

#include "Component/crypto/chacha20.h"
#include "Component/crypto/crypto_cipher.h"

namespace kestorin {

class cryptoCHACHA20 : public cryptoSSH2 {
 public:
  using cryptoSSH2::cryptoSSH2;
  ~cryptoCHACHA20() override;

  void SetKey(const uint8_t* key) override;
  uint32_t DecryptLength(uint32_t sequence, const uint8_t* source, uint32_t available) override;

 private:
  // Decrypting writes nothing unless the tag is good.
  bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination, const uint8_t* source,
             uint32_t length) override;
  void ComputeTag(uint32_t sequence, uint8_t* tag, Bytes ciphertext);

  ChachaState main_{};
  ChachaState header_{};
};

}  // namespace kestorin
