#include "Component/keys/derivation_budget.h"

#include <algorithm>
#include <optional>

namespace kestorin {
namespace {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kLongLength = 0x80;

// 1.3.6.1.4.1.11591.4.11, RFC 7914 section 7.
constexpr uint8_t kScrypt[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xDA, 0x47, 0x04, 0x0B};

std::optional<uint32_t> BigEndianValue(Bytes digits) {
  if (digits.empty() || digits.size() > sizeof(uint32_t)) return std::nullopt;
  uint32_t value = 0;
  for (const uint8_t digit : digits) value = value << 8 | digit;
  return value;
}

// Takes the next DER element and answers its content. When it has another tag or is cut short,
// nothing is taken and the answer is empty.
Bytes Take(Bytes& der, uint8_t tag) {
  if (der.size() < 2 || der[0] != tag) return {};
  std::optional<uint32_t> length = der[1];
  Bytes rest = der.subspan(2);
  if (der[1] >= kLongLength) {
    const size_t digits = der[1] - kLongLength;
    if (digits > rest.size()) return {};
    length = BigEndianValue(rest.first(digits));
    rest = rest.subspan(digits);
  }
  if (!length || *length > rest.size()) return {};
  der = rest.subspan(*length);
  return rest.first(*length);
}

}  // namespace

bool DerivationBudget::Spend(const X509_ALGOR* encryptionOrNull) {
  const ASN1_TYPE* parameters = encryptionOrNull ? encryptionOrNull->parameter : nullptr;
  if (!parameters || parameters->type != V_ASN1_SEQUENCE) return false;
  const ASN1_STRING* der = parameters->value.sequence;
  return SpendOnParameters({der->data, static_cast<size_t>(der->length)});
}

bool DerivationBudget::SpendOnEncryptedKey(Bytes der) {
  Bytes keyInfo = Take(der, kSequence);
  Bytes encryption = Take(keyInfo, kSequence);
  Take(encryption, kObjectIdentifier);
  return SpendOnParameters(encryption);
}

// Every scheme has a salt and then its rounds (RFC 8018 appendix A, RFC 7292 appendix C). PBES2
// keeps them one level down, with its derivation function, and scrypt has three factors.
bool DerivationBudget::SpendOnParameters(Bytes der) {
  Bytes fields = Take(der, kSequence);
  int factors = 1;
  if (Bytes function = Take(fields, kSequence); !function.empty()) {
    if (std::ranges::equal(Take(function, kObjectIdentifier), kScrypt)) factors = 3;
    fields = Take(function, kSequence);
  }
  Take(fields, kOctetString);

  uint64_t rounds = 1;
  for (int i = 0; i < factors; ++i) {
    const auto factor = BigEndianValue(Take(fields, kInteger));
    if (!factor) return false;
    rounds *= *factor;
    if (rounds > left_) return false;
  }
  left_ -= rounds;
  return true;
}

}  // namespace kestorin
