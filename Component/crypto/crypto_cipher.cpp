/*
 * Creates SSH ciphers by name and supplies the behavior that their classes share. CreateCipher
 * finds a row in kCiphers and has its maker build the object from the row's CipherKind. SetKey and
 * SetIV merely store their bytes; the first Crypt with data creates the library context from them,
 * and later calls reuse it. Encrypt and Decrypt both lead to the virtual Crypt, which is the one
 * method a cipher class must override to change how data is processed.
 */
#include "Component/crypto/crypto_cipher.h"

#include <algorithm>

#include "Component/crypto/crypto_aes.h"
#include "Component/crypto/crypto_cbc.h"
#include "Component/crypto/crypto_chacha.h"
#include "Component/openssl/library.h"

namespace kestorin {
namespace {

template <typename Cipher>
std::unique_ptr<cryptoSSH2> Make(const CipherKind& kind) {
  return std::make_unique<Cipher>(kind);
}

// The kind travels on into the object, while the FIPS flag and the maker matter only to
// CreateCipher.
struct CipherRow {
  CipherKind kind;
  bool allowedInFips;
  std::unique_ptr<cryptoSSH2> (*make)(const CipherKind&);
};

using Entry = BindingTable;

// 3des-cbc goes through a cipher context, although the other ciphers of 8-byte blocks use the
// library's low-level routines: FIPS mode allows it, and a FIPS library in that mode ends the
// process on the low-level DES key schedule.
// clang-format off
constexpr CipherRow kCiphers[] = {
  // name                           block key tag  library cipher            FIPS   class
  {{"aes128-ctr",                    16, 16,  0, &Entry::EVP_aes_128_ecb},  true,  Make<cryptoAESctr>},
  {{"aes192-ctr",                    16, 24,  0, &Entry::EVP_aes_192_ecb},  true,  Make<cryptoAESctr>},
  {{"aes256-ctr",                    16, 32,  0, &Entry::EVP_aes_256_ecb},  true,  Make<cryptoAESctr>},
  {{"aes128-gcm@openssh.com",        16, 16, 16, &Entry::EVP_aes_128_gcm},  true,  Make<cryptoAESgcm>},
  {{"aes256-gcm@openssh.com",        16, 32, 16, &Entry::EVP_aes_256_gcm},  true,  Make<cryptoAESgcm>},
  {{"aes128-cbc",                    16, 16,  0, &Entry::EVP_aes_128_cbc},  true,  Make<cryptoSSH2>},
  {{"aes192-cbc",                    16, 24,  0, &Entry::EVP_aes_192_cbc},  true,  Make<cryptoSSH2>},
  {{"aes256-cbc",                    16, 32,  0, &Entry::EVP_aes_256_cbc},  true,  Make<cryptoSSH2>},
  {{"rijndael128-cbc",               16, 16,  0, &Entry::EVP_aes_128_cbc},  true,  Make<cryptoSSH2>},
  {{"rijndael192-cbc",               16, 24,  0, &Entry::EVP_aes_192_cbc},  true,  Make<cryptoSSH2>},
  {{"rijndael256-cbc",               16, 32,  0, &Entry::EVP_aes_256_cbc},  true,  Make<cryptoSSH2>},
  {{"rijndael-cbc@lysator.liu.se",   16, 32,  0, &Entry::EVP_aes_256_cbc},  true,  Make<cryptoSSH2>},
  {{"3des-cbc",                       8, 24,  0, &Entry::EVP_des_ede3_cbc}, true,  Make<cryptoSSH2>},
  {{"chacha20-poly1305@openssh.com",  8, 64, 16, nullptr},                  false, Make<cryptoCHACHA20>},
  {{"blowfish-cbc",                   8, 16,  0, nullptr},                  false, Make<cryptoBF2>},
  {{"cast128-cbc",                    8, 16,  0, nullptr},                  false, Make<cryptoCAST128>},
  {{"des-cbc",                        8,  8,  0, nullptr},                  false, Make<crypto2DES>},
  {{"none",                           8,  0,  0, nullptr},                  false, Make<cryptoSSH2>},
};
// clang-format on

}  // namespace

std::unique_ptr<cryptoSSH2> CreateCipher(std::string_view name) {
  // The alias is replaced before the search, so the object's Name() is "des-cbc" whichever name
  // was asked for.
  if (name == kDesAliasName) name = "des-cbc";
  for (const CipherRow& row : kCiphers) {
    // FIPS mode is looked up at this moment, so a change of mode does not affect objects that
    // already exist. A forbidden row is passed over, and the search then ends in null like that
    // for an unknown name.
    if (row.kind.name == name && (row.allowedInFips || !FipsActive())) return row.make(row.kind);
  }
  return nullptr;
}

cryptoSSH2::~cryptoSSH2() {
  Wipe(key_.data(), key_.size());
  Wipe(iv_.data(), iv_.size());
}

std::string_view cryptoSSH2::Name() const { return kind_.name; }
uint32_t cryptoSSH2::BlockSize() const { return kind_.blockSize; }
uint32_t cryptoSSH2::KeyLength() const { return kind_.keyLength; }
uint32_t cryptoSSH2::TagLength() const { return kind_.tagLength; }

// The kind holds a pointer to a member of the binding table, not to a function, so the function is
// fetched from libcrypto at each call. The member pointer must not be null; Crypt tests it before
// it gets here.
const EVP_CIPHER* cryptoSSH2::LibraryCipher() const { return (libcrypto.*kind_.libraryCipher)(); }

// The key is kept because the context that needs it is created later. A key may have up to 64
// bytes, the size of key_.
void cryptoSSH2::SetKey(const uint8_t* key) { std::copy_n(key, KeyLength(), key_.begin()); }

void cryptoSSH2::SetIV(const uint8_t* iv) {
  // Clearing first leaves zeros behind a short IV: with 8-byte blocks, bytes 8 to 15 stay zero.
  iv_ = {};
  if (iv) std::copy_n(iv, BlockSize(), iv_.begin());
}

bool cryptoSSH2::Encrypt(uint32_t sequence, uint8_t* destination, const uint8_t* source,
                         uint32_t length) {
  return Crypt(kEncrypt, sequence, destination, source, length);
}

bool cryptoSSH2::Decrypt(uint32_t sequence, uint8_t* destination, const uint8_t* source,
                         uint32_t length) {
  return Crypt(kDecrypt, sequence, destination, source, length);
}

uint32_t cryptoSSH2::DecryptLength(uint32_t, const uint8_t*, uint32_t available) {
  // Without a length field of its own to decode, the cipher just hands back the count it was
  // given.
  return available;
}

// The context lives as long as the object, so that CBC chains on from one packet to the next.
bool cryptoSSH2::InitContext(Direction direction) {
  // The context stays local until each step has worked. After a failure context_ is still null, so
  // the next Crypt tries again instead of using a half-prepared one.
  CipherContextPtr context(libcrypto.EVP_CIPHER_CTX_new());
  const auto init =
      direction == kEncrypt ? libcrypto.EVP_EncryptInit_ex : libcrypto.EVP_DecryptInit_ex;
  // With padding on, decrypting would hold back the last block of each packet, and the byte count
  // checked in Crypt would not match.
  if (!context || init(context.get(), LibraryCipher(), nullptr, key_.data(), iv_.data()) != 1 ||
      libcrypto.EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
    return false;
  }
  context_ = std::move(context);
  return true;
}

bool cryptoSSH2::Crypt(Direction direction, uint32_t, uint8_t* destination, const uint8_t* source,
                       uint32_t length) {
  // Empty input succeeds before a context is created.
  if (length == 0) return true;
  // This is the "none" cipher. memmove allows source and destination to be the same.
  if (!kind_.libraryCipher) {
    std::memmove(destination, source, length);
    return true;
  }
  // The direction of this first call is fixed in the context. An object must therefore not switch
  // between Encrypt and Decrypt, as a later call would pair the context with the other update
  // function.
  if (!context_ && !InitContext(direction)) return false;
  const auto update =
      direction == kEncrypt ? libcrypto.EVP_EncryptUpdate : libcrypto.EVP_DecryptUpdate;
  const int wanted = static_cast<int>(length);
  int written = 0;
  // The library holds back an incomplete block: of 20 bytes with 16-byte blocks it writes 16, and
  // the comparison reports failure.
  return update(context_.get(), destination, &written, source, wanted) == 1 && written == wanted;
}

}  // namespace kestorin
