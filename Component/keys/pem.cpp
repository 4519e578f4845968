// Every PEM form that the crypto library reads: traditional or PKCS#8, plain or encrypted.
#include "Component/keys/derivation_budget.h"
#include "Component/keys/formats.h"

namespace kestorin {
namespace {

struct EncryptedKeys {
  DerivationBudget budget;
  bool found = false;
  bool affordable = true;
};

// Has the signature of a DER decoder, whose output argument serves to pass our state.
void* ChargeForKey(void** state, const uint8_t** der, long length) {
  auto* keys = static_cast<EncryptedKeys*>(*state);
  keys->found = true;
  keys->affordable &= keys->budget.SpendOnEncryptedKey({*der, static_cast<size_t>(length)});
  return keys;
}

// With the library's own PEM parser, so that no block can hide from us and yet be seen by it.
EncryptedKeys FindEncryptedKeys(Bytes file, char* passphrase) {
  EncryptedKeys keys;
  void* state = &keys;
  const BioPtr input = OpenMemory(file);
  if (!input) return {.budget = {}, .affordable = false};
  const auto unread = [&] { return libcrypto.BIO_ctrl(input.get(), BIO_CTRL_PENDING, 0, nullptr); };
  long before = 0;
  do {
    before = unread();
    libcrypto.PEM_ASN1_read_bio(ChargeForKey, PEM_STRING_PKCS8, input.get(), &state, nullptr,
                                passphrase);
  } while (unread() < before);
  return keys;
}

}  // namespace

LibraryKey LoadPemPrivateKey(Bytes file, const char* passphrase) {
  // The library only reads it, and asks on the terminal only when it is null.
  char* password = const_cast<char*>(passphrase);
  const EncryptedKeys pkcs8 = FindEncryptedKeys(file, password);
  const BioPtr input = OpenMemory(file);
  if (!pkcs8.affordable || !input) return {};

  EvpKeyPtr key(libcrypto.PEM_read_bio_PrivateKey(input.get(), nullptr, nullptr, password));
  if (key) return {std::move(key)};
  return {nullptr, pkcs8.found || AsText(file).find("DEK-Info:") != std::string_view::npos};
}

}  // namespace kestorin
