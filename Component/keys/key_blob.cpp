/*
 * Turns a key of the crypto library into the blob. PutKeyBlob picks the writer by key type, and
 * each writer has BelongTogether check the numbers before it appends anything, so a refused key
 * leaves the caller's blob as it was. An EC key first goes through EcKeyCurveNid, which may change
 * it.
 */
#include "Component/keys/key_blob.h"

#include <kestorin/sftp.h>

#include <algorithm>

#include "Component/crypto/crypto_dss.h"
#include "Component/crypto/crypto_ecdh.h"
#include "Component/crypto/crypto_rsa.h"
#include "Component/keys/key_numbers.h"

namespace kestorin {
namespace {

constexpr NistCurve kCurves[] = {kNistP256, kNistP384, kNistP521};

uint32_t PutRsa(const RSA* rsa, Buffer& blob) {
  // No key becomes a view without numbers, which BelongTogether refuses. A zero dmp1 or dmq1
  // passes the check and is written as it stands.
  const RsaView key = rsa ? ViewOf(rsa) : RsaView();
  if (!BelongTogether(key)) return SFTP_ERR_KEY_IMPORT;
  blob.PutCString(kRsaKeyType);
  for (const BIGNUM* number : {key.n, key.e, key.d, key.p, key.q, key.dmp1, key.dmq1, key.iqmp}) {
    blob.PutMPInt(number);
  }
  return 0;
}

uint32_t PutDsa(const DSA* dsa, Buffer& blob) {
  const DsaView key = dsa ? ViewOf(dsa) : DsaView();
  if (!BelongTogether(key)) return SFTP_ERR_KEY_IMPORT;
  blob.PutCString(kDssKeyType);
  for (const BIGNUM* number : {key.p, key.q, key.g, key.y, key.x}) blob.PutMPInt(number);
  return 0;
}

uint32_t PutEcdsa(EC_KEY* key, Buffer& blob) {
  // This comes before the group is fetched below, as it may replace the group of the key. The
  // answers 0 and -1 match no row and end as SFTP_ERR_KEY_TYPE.
  const NistCurve* curve = std::ranges::find(kCurves, EcKeyCurveNid(key), &NistCurve::nid);
  if (curve == std::end(kCurves)) return SFTP_ERR_KEY_TYPE;
  Buffer point;
  if (!BelongTogether(key) ||
      !point.PutECPoint(libcrypto.EC_KEY_get0_group(key), libcrypto.EC_KEY_get0_public_key(key))) {
    return SFTP_ERR_KEY_IMPORT;
  }
  blob.PutCString(curve->keyType);
  blob.PutCString(curve->identifier);
  blob.PutMPInt(libcrypto.EC_KEY_get0_private_key(key));
  blob.Append(point.View());
  return 0;
}

}  // namespace

uint32_t PutKeyBlob(EVP_PKEY* keyOrNull, Buffer& blob) {
  if (!keyOrNull) return SFTP_ERR_KEY_IMPORT;
  switch (KeyType(keyOrNull)) {
    case EVP_PKEY_RSA:
      return PutRsa(RsaPtr(libcrypto.EVP_PKEY_get1_RSA(keyOrNull)).get(), blob);
    case EVP_PKEY_DSA:
      return PutDsa(DsaPtr(libcrypto.EVP_PKEY_get1_DSA(keyOrNull)).get(), blob);
    case EVP_PKEY_EC:
      return PutEcdsa(EcKeyPtr(libcrypto.EVP_PKEY_get1_EC_KEY(keyOrNull)).get(), blob);
    default:
      // Unlike SFTP_ERR_KEY_IMPORT, this answer keeps the importer from trying further formats.
      return SFTP_ERR_KEY_TYPE;
  }
}

int EcKeyCurveNid(EC_KEY* key) {
  const EC_GROUP* group = key ? libcrypto.EC_KEY_get0_group(key) : nullptr;
  if (!group) return 0;
  if (const int nid = libcrypto.EC_GROUP_get_curve_name(group); nid > 0) return nid;

  const BignumContextPtr context(libcrypto.BN_CTX_new());
  for (const NistCurve& curve : kCurves) {
    const EcGroupPtr named(libcrypto.EC_GROUP_new_by_curve_name(curve.nid));
    if (!context || !named) return 0;
    if (libcrypto.EC_GROUP_cmp(group, named.get(), context.get()) != 0) continue;
    // EC_KEY_set_group stores a copy, so the flag, which has the curve encoded by name, must be
    // set first.
    libcrypto.EC_GROUP_set_asn1_flag(named.get(), OPENSSL_EC_NAMED_CURVE);
    return libcrypto.EC_KEY_set_group(key, named.get()) == 1 ? curve.nid : 0;
  }
  return -1;
}

}  // namespace kestorin
