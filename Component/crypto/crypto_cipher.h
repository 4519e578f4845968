// The SSH ciphers. One object serves one direction for one key period.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "Component/foundation/bytes.h"
#include "Component/openssl/binding.h"

namespace kestorin {

// A second wire name of "des-cbc".
inline constexpr std::string_view kDesAliasName = "user@example.com";

// What sets one cipher apart from the others of its class. The lengths are in bytes.
struct CipherKind {
  std::string_view name;
  uint32_t blockSize;
  uint32_t keyLength;
  uint32_t tagLength;
  const EVP_CIPHER* (*BindingTable::*libraryCipher)();  // Null when the class needs none.
};

// By itself this class runs a cipher context of the library (AES-CBC), or copies ("none").
class cryptoSSH2 {
 public:
  explicit cryptoSSH2(const CipherKind& kind) : kind_(kind) {}
  virtual ~cryptoSSH2();

  std::string_view Name() const;
  uint32_t BlockSize() const;
  uint32_t KeyLength() const;
  uint32_t TagLength() const;  // Not 0 for the AEAD ciphers.

  // They read KeyLength() and BlockSize() bytes, before the first Encrypt or Decrypt.
  // A null IV counts as zeros.
  virtual void SetKey(const uint8_t* key);
  virtual void SetIV(const uint8_t* iv);

  // `length` is a multiple of the block size; destination and source may be the same. An AEAD
  // cipher takes the 4 length bytes in front of those `length` bytes, and the tag behind them.
  [[nodiscard]] virtual bool Encrypt(uint32_t sequence, uint8_t* destination, const uint8_t* source,
                                     uint32_t length);
  [[nodiscard]] virtual bool Decrypt(uint32_t sequence, uint8_t* destination, const uint8_t* source,
                                     uint32_t length);
  // The packet length of an AEAD packet, from its first bytes.
  virtual uint32_t DecryptLength(uint32_t sequence, const uint8_t* source, uint32_t available);

 protected:
  enum Direction { kDecrypt = 0, kEncrypt = 1 };  // As the library numbers them.
  static constexpr uint32_t kLengthBytes = 4;

  // The work of both Encrypt and Decrypt.
  virtual bool Crypt(Direction direction, uint32_t sequence, uint8_t* destination,
                     const uint8_t* source, uint32_t length);
  const EVP_CIPHER* LibraryCipher() const;

  std::array<uint8_t, 64> key_{};
  std::array<uint8_t, 16> iv_{};
  CipherContextPtr context_;

 private:
  bool InitContext(Direction direction);

  const CipherKind kind_;
};

// Null for an unknown name, and for one that FIPS mode forbids while it is on.
std::unique_ptr<cryptoSSH2> CreateCipher(std::string_view name);

}  // namespace kestorin
