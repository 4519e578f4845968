/*
 * Runs single DES, Blowfish and CAST-128 in CBC mode. SetKey expands the key straight into
 * schedule_ without filling key_, and Crypt works from that schedule and the inherited iv_, so
 * both must be set before the first packet.
 */
#include "Component/crypto/crypto_cbc.h"

namespace kestorin {
namespace {

// Unchecked, because derived key material has no parity bits.
void SetDesKey(DES_key_schedule& schedule, const uint8_t* key) {
  // The library wants a DES_cblock, so the key passes through a local copy, which is wiped because
  // it is key material too.
  DES_cblock block;
  std::memcpy(block, key, sizeof block);
  libcrypto.DES_set_key_unchecked(&block, &schedule);
  Wipe(block, sizeof block);
}

DES_cblock* AsDesBlock(uint8_t* bytes) { return reinterpret_cast<DES_cblock*>(bytes); }

}  // namespace

void crypto2DES::SetKey(const uint8_t* key) { SetDesKey(schedule_, key); }

bool crypto2DES::Crypt(Direction direction, uint32_t, uint8_t* destination, const uint8_t* source,
                       uint32_t length) {
  // The ncbc variant writes the last ciphertext block back to the IV; DES_cbc_encrypt would leave
  // it unchanged and break the chain between calls.
  libcrypto.DES_ncbc_encrypt(source, destination, length, &schedule_, AsDesBlock(iv_.data()),
                             direction);
  return true;
}

void cryptoBF2::SetKey(const uint8_t* key) {
  libcrypto.BF_set_key(&schedule_, static_cast<int>(KeyLength()), key);
}

bool cryptoBF2::Crypt(Direction direction, uint32_t, uint8_t* destination, const uint8_t* source,
                      uint32_t length) {
  libcrypto.BF_cbc_encrypt(source, destination, length, &schedule_, iv_.data(), direction);
  return true;
}

void cryptoCAST128::SetKey(const uint8_t* key) {
  libcrypto.CAST_set_key(&schedule_, static_cast<int>(KeyLength()), key);
}

bool cryptoCAST128::Crypt(Direction direction, uint32_t, uint8_t* destination,
                          const uint8_t* source, uint32_t length) {
  libcrypto.CAST_cbc_encrypt(source, destination, length, &schedule_, iv_.data(), direction);
  return true;
}

}  // namespace kestorin
