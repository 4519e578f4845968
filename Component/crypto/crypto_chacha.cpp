/*
 * Encrypts and authenticates packets with two ChaCha20 states and a Poly1305 key made afresh for
 * each packet. XorKeystream sets nonce and counter on each call, so nothing but the keys carries
 * over from one packet to another.
 */
#include "Component/crypto/crypto_chacha.h"

#include "Component/crypto/poly1305.h"

namespace kestorin {
namespace {

constexpr uint32_t kKeyBits = 256;
// Block 0 of the main keystream is spent on the Poly1305 key.
constexpr uint64_t kFirstPacketBlock = 1;

void XorKeystream(ChachaState& state, uint32_t sequence, uint64_t firstBlock, uint8_t* destination,
                  const uint8_t* source, size_t length) {
  // The sequence number takes the last 4 of the 8 bytes; the first 4 stay zero.
  uint8_t nonce[8] = {};
  StoreU32(nonce + 4, sequence);
  ChachaIvSetup(state, nonce, firstBlock);
  ChachaEncryptBytes(state, source, destination, length);
}

}  // namespace

cryptoCHACHA20::~cryptoCHACHA20() {
  Wipe(&main_, sizeof main_);
  Wipe(&header_, sizeof header_);
}

void cryptoCHACHA20::SetKey(const uint8_t* key) {
  ChachaKeySetup(main_, key, kKeyBits);
  // Bytes 0 to 31 of the key serve the packet and bytes 32 to 63 its length field.
  ChachaKeySetup(header_, key + kKeyBits / 8, kKeyBits);
}

uint32_t cryptoCHACHA20::DecryptLength(uint32_t sequence, const uint8_t* source,
                                       uint32_t available) {
  if (available < kLengthBytes) return 0;
  // The length goes to a local array so that the source stays encrypted, as the tag is computed
  // over the ciphertext.
  uint8_t length[kLengthBytes];
  XorKeystream(header_, sequence, 0, length, source, kLengthBytes);
  return LoadU32(length);
}

void cryptoCHACHA20::ComputeTag(uint32_t sequence, uint8_t* tag, Bytes ciphertext) {
  uint8_t oneTimeKey[kPoly1305KeyLength] = {};
  // XORing into zeros yields the keystream itself.
  XorKeystream(main_, sequence, 0, oneTimeKey, oneTimeKey, sizeof oneTimeKey);
  Poly1305Auth(tag, ciphertext, oneTimeKey);
  Wipe(oneTimeKey, sizeof oneTimeKey);
}

bool cryptoCHACHA20::Crypt(Direction direction, uint32_t sequence, uint8_t* destination,
                           const uint8_t* source, uint32_t length) {
  const size_t tagOffset = kLengthBytes + length;
  if (direction == kDecrypt) {
    uint8_t expected[kPoly1305TagLength];
    // This must come before the XOR below, which overwrites the ciphertext when source and
    // destination are the same. The tag covers the encrypted length field as well.
    ComputeTag(sequence, expected, {source, tagOffset});
    if (!ConstantTimeEqual(expected, source + tagOffset, sizeof expected)) return false;
  }
  XorKeystream(header_, sequence, 0, destination, source, kLengthBytes);
  XorKeystream(main_, sequence, kFirstPacketBlock, destination + kLengthBytes,
               source + kLengthBytes, length);
  if (direction == kEncrypt) {
    ComputeTag(sequence, destination + tagOffset, {destination, tagOffset});
  }
  return true;
}

}  // namespace kestorin
