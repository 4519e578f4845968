// The readers of private-key files, one source file each. They take the whole content of the file
// and a passphrase that is never null, and answer no key for anything that they cannot read.
#pragma once

#include <optional>
#include <string_view>

#include "Component/foundation/bytes.h"
#include "Component/openssl/binding.h"

namespace kestorin {

// What came of one of the formats that the crypto library decrypts itself.
struct LibraryKey {
  EvpKeyPtr key;
  // A part stayed shut: the passphrase is wrong or its cipher is missing.
  bool undecrypted = false;
};

LibraryKey LoadPemPrivateKey(Bytes file, const char* passphrase);
LibraryKey LoadPkcs12PrivateKey(Bytes file, const char* passphrase);

EvpKeyPtr LoadSSH1PrivateKey(Bytes file, const char* passphrase);
EvpKeyPtr LoadPuttyPrivateKey(Bytes file, const char* passphrase);
EvpKeyPtr LoadVanDykePrivateKey(Bytes file, const char* passphrase);
EvpKeyPtr LoadSSH2EncryptedPrivateKey(Bytes file, const char* passphrase);

// A stream of the library that reads these bytes; null when memory is short.
BioPtr OpenMemory(Bytes content);

// In place, with the SSH cipher of that name and an IV of zeros. False for a key that is too short
// and for anything but whole blocks.
[[nodiscard]] bool DecryptKeyData(std::string_view cipherName, Bytes key, MutableBytes data);

// Decodes the first word of the line.
std::optional<SecretBytes> DecodeBase64Line(std::string_view line);

}  // namespace kestorin
