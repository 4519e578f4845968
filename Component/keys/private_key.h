// The user's private key: imported from any format we read into the private-key blob, and made
// from that blob into an object that signs.
#pragma once

#include <memory>
#include <string_view>

#include "Component/crypto/crypto_kex.h"
#include "Component/foundation/buffer.h"

namespace kestorin {

// Reads the file of that name or, failing that, the text itself; appends the blob on success.
// Answers 0, SFTP_ERR_LOCAL_OPEN, SFTP_ERR_KEY_IMPORT or SFTP_ERR_KEY_TYPE.
uint32_t ImportPrivateKey(const char* fileNameOrText, const char* passphraseOrNull, Buffer& blob);

struct UserKey {
  enum class Status {
    kUsable,
    kIncomplete,   // An RSA or DSA blob that lacks values.
    kBadEcdsa,     // An ECDSA blob on an unknown curve or with an unacceptable point.
    kUnsupported,  // Another key type, or text that holds no plain RSA or DSA key in PEM form.
  };
  Status status;
  std::unique_ptr<cryptoKEX> key;
};

// `stored` is a private-key blob or PEM text. An RSA key will sign as `rsaAlgorithm`.
UserKey MakeUserKey(Bytes stored, std::string_view rsaAlgorithm);

}  // namespace kestorin
