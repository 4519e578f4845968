// The two entries by which the linked-in library decodes private keys, where those of libcrypto 3
// will not do as they are.
#pragma once

#include "Component/openssl/binding.h"

namespace kestorin {

// EVP_PKCS82PKEY. PKCS#8 omits the public value of a DSA or DH key, and the library would work it
// out from numbers of any size, for hours if need be.
EVP_PKEY* KeyFromPkcs8(PKCS8_PRIV_KEY_INFO* info);

// PEM_read_bio_PrivateKey: the first private key, as in 1.0.2. That of libcrypto 3 bypasses
// KeyFromPkcs8, and leaks memory under LegacyAlgorithms.
EVP_PKEY* ReadPemPrivateKey(BIO* input, EVP_PKEY** output, pem_password_cb* callback,
                            void* password);

}  // namespace kestorin
