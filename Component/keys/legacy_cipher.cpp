/*
 * Looks up a cipher by number and runs it over data in place through the crypto library.
 * LegacyCipherInit, or LegacyCipherSetKeyString with a passphrase, must come first. Neither
 * reports a failure: the context just stays empty, and LegacyCipherCrypt then answers false.
 */
#include "Component/keys/legacy_cipher.h"

#include <algorithm>

#include "Component/crypto/crypto_digest.h"

namespace kestorin {
namespace {

constexpr int kUnnumbered = LegacyCipher::kUnnumbered;
constexpr int kSameDirection = -1;

// The block size also governs none and arcfour, which therefore take 16 bytes of data but not 12.
constexpr LegacyCipher kLegacyCiphers[] = {
    {"none", LegacyCipher::kNone, 8, 0, &BindingTable::EVP_enc_null},
    {"des", LegacyCipher::kDes, 8, 8, &BindingTable::EVP_des_cbc},
    {"3des-cbc", kUnnumbered, 8, 24, &BindingTable::EVP_des_ede3_cbc},
    {"blowfish-cbc", kUnnumbered, 8, 16, &BindingTable::EVP_bf_cbc},
    {"cast128-cbc", kUnnumbered, 8, 16, &BindingTable::EVP_cast5_cbc},
    {"arcfour", kUnnumbered, 8, 16, &BindingTable::EVP_rc4},
    {"aes128-cbc", kUnnumbered, 16, 16, &BindingTable::EVP_aes_128_cbc},
    {"aes192-cbc", kUnnumbered, 16, 24, &BindingTable::EVP_aes_192_cbc},
    {"aes256-cbc", kUnnumbered, 16, 32, &BindingTable::EVP_aes_256_cbc},
    {"rijndael-cbc@lysator.liu.se", kUnnumbered, 16, 32, &BindingTable::EVP_aes_256_cbc},
};

// The length is set only where it differs, since a cipher of fixed length refuses any other; the
// null cipher, whose usual length is 0, is left alone. The null cipher argument and kSameDirection
// keep what the first EVP_CipherInit call set.
bool SetKey(EVP_CIPHER_CTX* context, Bytes key) {
  const int wanted = static_cast<int>(key.size());
  const int usual = libcrypto.EVP_CIPHER_CTX_key_length(context);
  if (usual > 0 && usual != wanted &&
      libcrypto.EVP_CIPHER_CTX_set_key_length(context, wanted) != 1) {
    return false;
  }
  return libcrypto.EVP_CipherInit(context, nullptr, key.data(), nullptr, kSameDirection) == 1;
}

}  // namespace

const LegacyCipher* LegacyCipherByNumber(int number) {
  const LegacyCipher* row = std::ranges::find(kLegacyCiphers, number, &LegacyCipher::number);
  return row == std::end(kLegacyCiphers) ? nullptr : row;
}

void LegacyCipherInit(LegacyCipherContext& context, const LegacyCipher& cipher, Bytes key, Bytes iv,
                      CipherDirection direction) {
  LegacyCipherCleanup(context);
  if (key.size() < cipher.keyLength || (!iv.empty() && iv.size() < cipher.blockSize)) return;
  // The MD5 of a passphrase has 16 bytes, and DES, fixed at 8, would refuse them.
  if (cipher.number == LegacyCipher::kDes) key = key.first(cipher.keyLength);

  constexpr uint8_t kZeroIv[EVP_MAX_IV_LENGTH] = {};
  CipherContextPtr made(libcrypto.EVP_CIPHER_CTX_new());
  // The cipher goes in before the key, because a key length can be set only on a context that has
  // a cipher.
  if (made &&
      libcrypto.EVP_CipherInit(made.get(), (libcrypto.*cipher.libraryCipher)(), nullptr,
                               iv.empty() ? kZeroIv : iv.data(),
                               static_cast<int>(direction)) == 1 &&
      SetKey(made.get(), key)) {
    context = {&cipher, std::move(made)};
  }
}

void LegacyCipherSetKeyString(LegacyCipherContext& context, const LegacyCipher& cipher,
                              std::string_view passphrase, CipherDirection direction) {
  // The 16 bytes of an MD5 suffice for des or blowfish-cbc, but 3des-cbc wants 24 and so leaves
  // the context empty.
  LegacyCipherInit(context, cipher, Hash(Digest::kMd5, {AsBytes(passphrase)}), {}, direction);
}

bool LegacyCipherCrypt(LegacyCipherContext& context, MutableBytes data) {
  if (!context.libraryContext || data.size() % context.cipher->blockSize != 0) return false;
  return data.empty() || libcrypto.EVP_Cipher(context.libraryContext.get(), data.data(),
                                              data.data(), static_cast<unsigned>(data.size())) > 0;
}

void LegacyCipherCleanup(LegacyCipherContext& context) { context = {}; }

}  // namespace kestorin
