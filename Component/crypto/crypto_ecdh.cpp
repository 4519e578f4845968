/*
 * Keeps a single EC key in key_ and uses it in two roles. As a host or user key it is loaded from
 * a blob and serves Verify or Sign; as an ephemeral key it is made by GenerateKey, sent by
 * PutPublicValue and consumed by Agree. Points that arrive from outside, in a blob or a reply,
 * pass through ReadPublicPoint, which decodes and then validates them. The curve given at
 * construction fixes the group, the names and the digest.
 */
#include "Component/crypto/crypto_ecdh.h"

#include <kestorin/sftp.h>

#include "Component/crypto/bignum.h"
#include "Component/crypto/signature.h"
#include "Component/openssl/accessors.h"

namespace kestorin {
namespace {

const EC_GROUP* GroupOf(const EcKeyPtr& key) { return libcrypto.EC_KEY_get0_group(key.get()); }

bool PutPublicPoint(Buffer& to, const EcKeyPtr& key) {
  // Without a key this is false and writes nothing, which lets callers pass key_ unchecked.
  return key && to.PutECPoint(GroupOf(key), libcrypto.EC_KEY_get0_public_key(key.get()));
}

// Null unless the point is acceptable.
EcPointPtr ReadPublicPoint(Buffer& from, const EC_GROUP* group) {
  EcPointPtr point(libcrypto.EC_POINT_new(group));
  if (!point || !from.GetECPoint(group, point.get()) ||
      !ECValidatePublicPoint(group, point.get())) {
    return nullptr;
  }
  return point;
}

}  // namespace

// Decoding has shown that the point lies on the curve. These curves have cofactor 1, so it has the
// right order too, without the multiplication to prove it (SEC 1 section 3.2.2.1).
bool ECValidatePublicPoint(const EC_GROUP* group, const EC_POINT* point) {
  const int fieldType = libcrypto.EC_METHOD_get_field_type(libcrypto.EC_GROUP_method_of(group));
  // The coordinates are read below with the prime-field call, and the point at infinity has no
  // affine coordinates to read.
  if (fieldType != NID_X9_62_prime_field || libcrypto.EC_POINT_is_at_infinity(group, point)) {
    return false;
  }
  const BignumContextPtr context(libcrypto.BN_CTX_new());
  const BignumPtr order = NewBignum(), x = NewBignum(), y = NewBignum();
  if (!context || libcrypto.EC_GROUP_get_order(group, order.get(), context.get()) != 1 ||
      libcrypto.EC_POINT_get_affine_coordinates_GFp(group, point, x.get(), y.get(),
                                                    context.get()) != 1) {
    return false;
  }
  const auto plausible = [&](const BIGNUM* coordinate) {
    // Each coordinate must have more than half as many bits as the order: on P-256 that is 256 / 2
    // = 128, so at least 129 bits.
    return BitCount(coordinate) > BitCount(order.get()) / 2 &&
           IsNontrivialModulo(coordinate, order.get());
  };
  return plausible(x.get()) && plausible(y.get());
}

EcKeyPtr cryptECDH::ReadPublicKey(Buffer& blob) const {
  EcKeyPtr key(libcrypto.EC_KEY_new_by_curve_name(curve_.nid));
  if (!key) return nullptr;
  const EcPointPtr point = ReadPublicPoint(blob, GroupOf(key));
  if (!point || libcrypto.EC_KEY_set_public_key(key.get(), point.get()) != 1) return nullptr;
  return key;
}

// The key type names the curve already, so the identifier behind it is passed over.
bool cryptECDH::SetPublicKeyBlob(Bytes blob) {
  Buffer fields(blob);
  // The fields are read strictly in turn: key type, identifier, point. Any failure also drops the
  // key held before.
  key_ = fields.GetText() == curve_.keyType && fields.GetString() ? ReadPublicKey(fields) : nullptr;
  return key_ != nullptr;
}

SecretBytes cryptECDH::GetPublicKeyBlob() const {
  Buffer blob;
  blob.PutCString(curve_.keyType);
  blob.PutCString(curve_.identifier);
  return PutPublicPoint(blob, key_) ? CopyOf(blob) : SecretBytes();
}

bool cryptECDH::SetPrivateKeyBlob(Buffer& blob) {
  // The order here is identifier, scalar, point. The identifier is skipped, as the curve is
  // already fixed.
  if (!blob.GetString()) return false;
  const BignumPtr scalar = ReadMPInt(blob);
  EcKeyPtr key = ReadPublicKey(blob);
  if (!key || IsZero(scalar.get()) ||
      BitCount(scalar.get()) > libcrypto.EC_GROUP_get_degree(GroupOf(key)) ||
      libcrypto.EC_KEY_set_private_key(key.get(), scalar.get()) != 1) {
    return false;
  }
  // Reached only when every part was accepted; until then the former key stays in place.
  key_ = std::move(key);
  return true;
}

Verdict cryptECDH::Verify(Bytes signature, Bytes data) {
  const auto blob = ParseSignatureBlob(signature);
  if (!blob || blob->type != curve_.keyType) return Verdict::kMalformed;
  Buffer integers(blob->value);
  BignumPtr r = ReadMPInt(integers);
  BignumPtr s = ReadMPInt(integers);
  const EcdsaSignaturePtr pair = MakeEcdsaSignature(std::move(r), std::move(s));
  const SecretBytes hash = Hash(curve_.digest, {data});
  if (!key_ || !pair || hash.empty()) return Verdict::kBad;
  return VerdictOf(libcrypto.ECDSA_do_verify(hash.data(), static_cast<int>(hash.size()), pair.get(),
                                             key_.get()));
}

SecretBytes cryptECDH::Sign(Bytes data) {
  const SecretBytes hash = Hash(curve_.digest, {data});
  // A key loaded from a public blob has no private half and cannot sign.
  if (!key_ || !libcrypto.EC_KEY_get0_private_key(key_.get()) || hash.empty()) return {};
  const EcdsaSignaturePtr pair(
      libcrypto.ECDSA_do_sign(hash.data(), static_cast<int>(hash.size()), key_.get()));
  if (!pair) return {};
  const auto [r, s] = ViewOf(pair.get());
  Buffer integers;
  integers.PutMPInt(r);
  integers.PutMPInt(s);
  return MakeSignatureBlob(curve_.keyType, integers.View());
}

bool cryptECDH::GenerateKey(uint32_t) {
  key_.reset(libcrypto.EC_KEY_new_by_curve_name(curve_.nid));
  // A key object with a curve but no key pair must not remain, since the other methods take a
  // non-null key_ as usable.
  if (key_ && libcrypto.EC_KEY_generate_key(key_.get()) != 1) key_.reset();
  return key_ != nullptr;
}

bool cryptECDH::PutPublicValue(Buffer& message) const { return PutPublicPoint(message, key_); }

uint32_t cryptECDH::Agree(Buffer& reply, Buffer& hashInput, Buffer& secret) {
  // Moving the key out leaves key_ null and frees the pair on every return, so a second exchange
  // needs GenerateKey again.
  const EcKeyPtr key = std::move(key_);
  if (!key) return SFTP_ERR_BAD_DH_VALUE;
  const EC_GROUP* const group = GroupOf(key);
  const EcPointPtr peer = ReadPublicPoint(reply, group);
  // Rounds up to whole bytes: 521 bits give (521 + 7) / 8 = 66.
  const int length = (libcrypto.EC_GROUP_get_degree(group) + 7) / 8;
  SecretBytes shared(length);
  if (!peer ||
      libcrypto.ECDH_compute_key(shared.data(), length, peer.get(), key.get(), nullptr) != length ||
      !PutPublicPoint(hashInput, key) || !hashInput.PutECPoint(group, peer.get())) {
    return SFTP_ERR_BAD_DH_VALUE;
  }
  secret.PutMPInt(BignumFromBytes(shared).get());
  return 0;
}

}  // namespace kestorin
