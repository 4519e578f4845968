#include "Component/keys/formats.h"

#include "Component/crypto/crypto_cipher.h"
#include "Component/foundation/base64.h"

namespace kestorin {

// A memory BIO made this way is read-only: the library takes the bytes as non-const but never
// writes to them.
BioPtr OpenMemory(Bytes content) {
  void* bytes = const_cast<uint8_t*>(content.data());
  return BioPtr(libcrypto.BIO_new_mem_buf(bytes, static_cast<int>(content.size())));
}

bool DecryptKeyData(std::string_view cipherName, Bytes key, MutableBytes data) {
  const auto cipher = CreateCipher(cipherName);
  if (key.size() < cipher->KeyLength() || data.size() % cipher->BlockSize() != 0) return false;
  cipher->SetKey(key.data());
  cipher->SetIV(nullptr);
  return cipher->Decrypt(0, data.data(), data.data(), static_cast<uint32_t>(data.size()));
}

std::optional<SecretBytes> DecodeBase64Line(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  return Base64Decode(line.substr(0, line.find_first_of(kBlanks, line.find_first_not_of(kBlanks))));
}

}  // namespace kestorin
