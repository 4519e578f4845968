// A key file says itself how often its passphrase is to be hashed, and the crypto library obeys for
// however long that takes. This limits the rounds that one file may ask for.
#pragma once

#include "Component/foundation/bytes.h"
#include "Component/openssl/binding.h"

namespace kestorin {

class DerivationBudget {
 public:
  // Some seconds of work, and several times what the most cautious tools write.
  static constexpr uint64_t kRounds = 5'000'000;

  // Charges for one decryption. False when too little is left or the parameters do not read.
  [[nodiscard]] bool Spend(const X509_ALGOR* encryptionOrNull);
  // The same for an EncryptedPrivateKeyInfo in DER (RFC 5958 section 3).
  [[nodiscard]] bool SpendOnEncryptedKey(Bytes der);

 private:
  bool SpendOnParameters(Bytes der);

  uint64_t left_ = kRounds;
};

}  // namespace kestorin
