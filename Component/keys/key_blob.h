// The private-key blob, the one form in which the component holds an imported key:
//   "ssh-rsa", n, e, d, p, q, dmp1, dmq1, iqmp
//   "ssh-dss", p, q, g, y, x
//   "ecdsa-sha2-nistp256" or its like, curve identifier, private scalar, public point
#pragma once

#include "Component/foundation/buffer.h"

namespace kestorin {

// Appends the blob and answers 0; or SFTP_ERR_KEY_TYPE for a key that SSH cannot use, or
// SFTP_ERR_KEY_IMPORT for none or a damaged one.
uint32_t PutKeyBlob(EVP_PKEY* keyOrNull, Buffer& blob);

// The NID of the key's curve; -1 for an unnamed one that is none of ours, 0 when it cannot tell.
// A key that spells out the parameters of one of ours is given the named curve.
int EcKeyCurveNid(EC_KEY* key);

}  // namespace kestorin
