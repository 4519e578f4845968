// The ciphers of SSH-1 key files, which a file names by number.
#pragma once

#include <string_view>

#include "Component/foundation/bytes.h"
#include "Component/openssl/binding.h"

namespace kestorin {

struct LegacyCipher {
  static constexpr int kNone = 0;
  static constexpr int kDes = 2;
  static constexpr int kUnnumbered = -3;

  std::string_view name;
  int number;
  uint32_t blockSize;
  uint32_t keyLength;
  const EVP_CIPHER* (*BindingTable::*libraryCipher)();
};

// The first row with that number, or null.
const LegacyCipher* LegacyCipherByNumber(int number);

// Has no library context until it is initialised, nor when that has failed.
struct LegacyCipherContext {
  const LegacyCipher* cipher = nullptr;
  CipherContextPtr libraryContext;
};

enum class CipherDirection { kDecrypt = 0, kEncrypt = 1 };

// An empty IV stands for zeros.
void LegacyCipherInit(LegacyCipherContext& context, const LegacyCipher& cipher, Bytes key, Bytes iv,
                      CipherDirection direction);
// The key is the MD5 of the passphrase.
void LegacyCipherSetKeyString(LegacyCipherContext& context, const LegacyCipher& cipher,
                              std::string_view passphrase, CipherDirection direction);
// In place. False for anything but whole blocks, and for a context that is not initialised.
[[nodiscard]] bool LegacyCipherCrypt(LegacyCipherContext& context, MutableBytes data);
void LegacyCipherCleanup(LegacyCipherContext& context);

}  // namespace kestorin
