// The numbers of a private key: reading them, and telling whether they make one key.
#pragma once

#include <initializer_list>

#include "Component/foundation/buffer.h"
#include "Component/openssl/accessors.h"

namespace kestorin {

// One of Buffer's readers of big numbers.
using NumberEncoding = uint32_t (Buffer::*)(BIGNUM*);

// Reads the numbers in order. False when one of them, or anything before them, did not read.
[[nodiscard]] bool ReadNumbers(Buffer& source, NumberEncoding encoding,
                               std::initializer_list<BignumPtr*> numbers);

// For the formats without dmp1 and dmq1. False also when d, p or q is too large to be a key's.
[[nodiscard]] bool ComputeCrtExponents(RsaNumbers& key);

// Null when the library fails.
EvpKeyPtr MakeKey(RsaNumbers numbers);
EvpKeyPtr MakeKey(DsaNumbers numbers);

// Most formats have no checksum that we read, so this is how damage or a wrong passphrase shows.
bool BelongTogether(const RsaView& key);
bool BelongTogether(const DsaView& key);
bool BelongTogether(const EC_KEY* key);

}  // namespace kestorin
