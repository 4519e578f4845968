#include "Component/keys/private_key.h"

#include <kestorin/sftp.h>

#include "Component/crypto/crypto_dss.h"
#include "Component/crypto/crypto_rsa.h"
#include "Component/keys/formats.h"
#include "Component/keys/key_blob.h"
#include "Component/openssl/legacy_algorithms.h"
#include "Component/openssl/library.h"

namespace kestorin {
namespace {

// Ample for a key with its chain of certificates, and a Buffer takes it in one piece.
constexpr size_t kMaxKeyFile = Buffer::kMaxReservation - 1;
// No system takes a longer name, and on Windows the library would copy it onto the stack.
constexpr size_t kMaxFileName = 32'767;

constexpr std::string_view kEcdsaKeyTypePrefix = "ecdsa-sha2-nistp";

// Nothing for a file that cannot be read, such as a directory, or that has no end in sight.
std::optional<SecretBytes> ReadToEnd(BIO* file) {
  constexpr int kChunk = 8192;
  SecretBytes content;
  while (content.size() <= kMaxKeyFile) {
    const size_t size = content.size();
    content.resize(size + kChunk);
    const int count = libcrypto.BIO_read(file, content.data() + size, kChunk);
    if (count < 0) return std::nullopt;
    content.resize(size + count);
    if (count == 0) return content;
  }
  return std::nullopt;
}

using LibraryReader = LibraryKey (*)(Bytes content, const char* passphrase);

uint32_t ImportWithLibrary(LibraryReader read, Bytes content, const char* passphrase,
                           Buffer& blob) {
  libcrypto.OPENSSL_add_all_algorithms_conf();
  if (const LibraryKey found = read(content, passphrase); !found.undecrypted) {
    return PutKeyBlob(found.key.get(), blob);
  }
  const LegacyAlgorithms legacy;
  return PutKeyBlob(read(content, passphrase).key.get(), blob);
}

uint32_t ImportText(Bytes text, const char* passphrase, Buffer& blob) {
  if (text.size() > kMaxKeyFile) return SFTP_ERR_KEY_IMPORT;
  const uint32_t result = ImportWithLibrary(LoadPemPrivateKey, text, passphrase, blob);
  if (result != SFTP_ERR_KEY_IMPORT) return result;
  return ImportWithLibrary(LoadPkcs12PrivateKey, text, passphrase, blob);
}

uint32_t ImportFile(BIO* file, const char* passphrase, Buffer& blob) {
  const auto content = ReadToEnd(file);
  if (!content) return SFTP_ERR_KEY_IMPORT;
  const uint32_t result = ImportText(*content, passphrase, blob);
  if (result != SFTP_ERR_KEY_IMPORT) return result;
  for (const auto read : {LoadSSH1PrivateKey, LoadPuttyPrivateKey, LoadVanDykePrivateKey,
                          LoadSSH2EncryptedPrivateKey}) {
    if (const EvpKeyPtr key = read(*content, passphrase)) return PutKeyBlob(key.get(), blob);
  }
  return SFTP_ERR_KEY_IMPORT;
}

// Numbers that belong together may still be ones that no signature can be made with, and a key
// is better refused now, with the one before it kept, than at the next login. The one proof is a
// signature that the key's own public half accepts.
bool SignsVerifiably(Bytes blob) {
  static constexpr std::string_view kMessage = "a key that has just been imported";
  const UserKey user = MakeUserKey(blob, kRsaSha256.name);
  if (user.status != UserKey::Status::kUsable) return false;
  const auto verifier = CreatePublicKey(user.key->GetName());
  return verifier && verifier->SetPublicKeyBlob(user.key->GetPublicKeyBlob()) &&
         verifier->Verify(user.key->Sign(AsBytes(kMessage)), AsBytes(kMessage)) == Verdict::kGood;
}

UserKey KeyFromBlob(std::string_view algorithm, Buffer& numbers, UserKey::Status failure) {
  auto key = CreatePublicKey(algorithm);
  if (!key || !key->SetPrivateKeyBlob(numbers)) return {failure, nullptr};
  return {UserKey::Status::kUsable, std::move(key)};
}

}  // namespace

uint32_t ImportPrivateKey(const char* fileNameOrText, const char* passphraseOrNull, Buffer& blob) {
  if (!fileNameOrText) return SFTP_ERR_LOCAL_OPEN;
  const CryptoLease lease;
  const char* passphrase = passphraseOrNull ? passphraseOrNull : "";
  const Bytes text = AsBytes(fileNameOrText);
  // Binary, or Windows would take bytes of a PKCS#12 file for line ends and the end of the text.
  const BioPtr file(text.size() <= kMaxFileName ? libcrypto.BIO_new_file(fileNameOrText, "rb")
                                                : nullptr);
  Buffer imported;
  uint32_t result =
      file ? ImportFile(file.get(), passphrase, imported) : ImportText(text, passphrase, imported);
  if (result == 0 && !SignsVerifiably(imported.View())) result = SFTP_ERR_KEY_IMPORT;
  libcrypto.ERR_clear_error();  // Left by the formats that it was not, or by a key that failed.
  if (result != 0) return result;
  blob.Append(imported.View());
  return 0;
}

UserKey MakeUserKey(Bytes stored, std::string_view rsaAlgorithm) {
  using enum UserKey::Status;
  if (stored.size() > kMaxKeyFile) return {kUnsupported, nullptr};
  Buffer blob(stored);
  std::string_view type = blob.GetText();
  if (type.starts_with(kEcdsaKeyTypePrefix)) return KeyFromBlob(type, blob, kBadEcdsa);
  if (blob.Malformed()) {
    blob.Clear();
    if (ImportWithLibrary(LoadPemPrivateKey, stored, "", blob) != 0) return {kUnsupported, nullptr};
    type = blob.GetText();
  }
  if (type == kRsaKeyType) return KeyFromBlob(rsaAlgorithm, blob, kIncomplete);
  if (type == kDssKeyType) return KeyFromBlob(type, blob, kIncomplete);
  return {kUnsupported, nullptr};
}

}  // namespace kestorin
