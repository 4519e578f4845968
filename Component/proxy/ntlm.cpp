#include "Component/proxy/ntlm.h"

#include <algorithm>
#include <iterator>

#include "Component/foundation/ascii.h"
#include "Component/foundation/base64.h"
#include "Component/openssl/binding.h"
#include "Component/openssl/library.h"

namespace kestorin {
namespace {

enum MessageType : uint32_t { kNegotiateMessage = 1, kAuthenticateMessage = 3 };

// [MS-NLMP] section 2.2.2.5.
enum Flag : uint32_t {
  kNegotiateUnicode = 0x1,
  kNegotiateOem = 0x2,
  kRequestTarget = 0x4,
  kNegotiateNtlm = 0x200,
  kOemDomainSupplied = 0x1000,
  kOemWorkstationSupplied = 0x2000,
  kNegotiateAlwaysSign = 0x8000,
};

constexpr size_t kDesBlockSize = 8;
constexpr size_t kDesKeySize = 7;

void AppendLittleEndian(SecretBytes& to, size_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

SecretBytes StartMessage(MessageType type) {
  constexpr char kSignature[] = "NTLMSSP";
  SecretBytes message(std::begin(kSignature), std::end(kSignature));
  AppendLittleEndian(message, type, 4);
  return message;
}

// The header's entry for one part of the payload: length, maximum length and offset.
void AppendField(SecretBytes& message, size_t length, size_t offset) {
  AppendLittleEndian(message, length, 2);
  AppendLittleEndian(message, length, 2);
  AppendLittleEndian(message, offset, 4);
}

SecretBytes Utf16Bytes(const CComBSTR2& text) {
  SecretBytes bytes;
  for (WCHAR unit : text.View()) AppendLittleEndian(bytes, unit, 2);
  return bytes;
}

SecretBytes AnsiBytes(const CComBSTR2& text) {
  const std::string_view ansi = text.ToAnsi();
  return SecretBytes(ansi.begin(), ansi.end());
}

SecretBytes UpperCaseAnsiBytes(const CComBSTR2& text) {
  SecretBytes bytes = AnsiBytes(text);
  std::ranges::transform(bytes, bytes.begin(), AsciiUpper);
  return bytes;
}

// Spreads 56 key bits over eight bytes, whose lowest bits are for parity.
void NtlmDesKeyFrom56(Bytes bits, DES_key_schedule& schedule) {
  DES_cblock key;
  for (size_t i = 0; i < sizeof key; ++i) {
    const unsigned high = i > 0 ? bits[i - 1] : 0;
    const unsigned low = i < kDesKeySize ? bits[i] : 0;
    key[i] = static_cast<uint8_t>(high << (8 - i) | low >> i);
  }
  libcrypto.DES_set_odd_parity(&key);
  libcrypto.DES_set_key(&key, &schedule);
  Wipe(key, sizeof key);
}

// Encrypts one block under each seven bytes of `keys` in turn.
SecretBytes EncryptUnderEachKey(Bytes keys, Bytes block) {
  DES_cblock plain;
  std::copy_n(block.begin(), kDesBlockSize, plain);
  SecretBytes result(keys.size() / kDesKeySize * kDesBlockSize);
  DES_key_schedule schedule{};
  for (size_t i = 0; i < keys.size() / kDesKeySize; ++i) {
    NtlmDesKeyFrom56(keys.subspan(i * kDesKeySize, kDesKeySize), schedule);
    libcrypto.DES_ecb_encrypt(&plain, reinterpret_cast<DES_cblock*>(&result[i * kDesBlockSize]),
                              &schedule, DES_ENCRYPT);
  }
  Wipe(&schedule, sizeof schedule);
  return result;
}

SecretBytes LmHash(const CComBSTR2& password) {
  SecretBytes keys = UpperCaseAnsiBytes(password);
  keys.resize(2 * kDesKeySize);
  return EncryptUnderEachKey(keys, AsBytes("KGS!@#$%"));
}

// Over the password's own UTF-16, whatever the ANSI code page can hold ([MS-NLMP] section 3.3.1).
SecretBytes NtHash(const CComBSTR2& password) {
  const SecretBytes text = Utf16Bytes(password);
  SecretBytes hash(MD4_DIGEST_LENGTH);
  MD4_CTX context;
  libcrypto.MD4_Init(&context);
  libcrypto.MD4_Update(&context, text.data(), text.size());
  libcrypto.MD4_Final(hash.data(), &context);
  Wipe(&context, sizeof context);
  return hash;
}

SecretBytes NtlmDesResponse(SecretBytes hash, const NtlmChallenge& challenge) {
  hash.resize(3 * kDesKeySize);
  return EncryptUnderEachKey(hash, challenge.nonce);
}

}  // namespace

std::optional<NtlmIdentity> NtlmIdentity::FromLogin(const CComBSTR2& login,
                                                    const CComBSTR2& password,
                                                    const CComBSTR2& workstation) {
  // A field's length has 16 bits, and no encoding takes more than four bytes for a UTF-16 unit.
  constexpr size_t kMaxNameLength = UINT16_MAX / 4;
  const WideView name = login.View();
  if (name.size() > kMaxNameLength || workstation.View().size() > kMaxNameLength) return {};

  const size_t slash = name.find('\\');
  if (slash == WideView::npos || slash + 1 == name.size()) {
    return NtlmIdentity{{}, login, workstation, password};
  }
  return NtlmIdentity{CComBSTR2(name.substr(0, slash)), CComBSTR2(name.substr(slash + 1)),
                      workstation, password};
}

// [MS-NLMP] section 2.2.1.1.
SecretBytes NtlmCreateType1() {
  constexpr uint32_t kFlags = kNegotiateUnicode | kNegotiateOem | kNegotiateNtlm |
                              kOemDomainSupplied | kOemWorkstationSupplied | kNegotiateAlwaysSign;
  SecretBytes message = StartMessage(kNegotiateMessage);
  AppendLittleEndian(message, kFlags, 4);
  AppendField(message, 0, 0);  // Domain.
  AppendField(message, 0, 0);  // Workstation.
  return Base64Encode(message);
}

// [MS-NLMP] section 2.2.1.2.
std::optional<NtlmChallenge> NtlmParseType2(std::string_view message) {
  constexpr size_t kFlagsOffset = 20;
  constexpr size_t kNonceOffset = 24;
  NtlmChallenge challenge;
  const std::optional<SecretBytes> bytes = Base64Decode(message);
  if (!bytes || bytes->size() < kNonceOffset + challenge.nonce.size()) return {};
  challenge.unicode = ((*bytes)[kFlagsOffset] & kNegotiateUnicode) != 0;
  std::copy_n(bytes->begin() + kNonceOffset, challenge.nonce.size(), challenge.nonce.begin());
  return challenge;
}

// [MS-NLMP] section 2.2.1.3.
std::optional<SecretBytes> NtlmCreateType3(const NtlmIdentity& identity,
                                           const NtlmChallenge& challenge) {
  constexpr size_t kHeaderSize = 64;
  constexpr uint32_t kUnicodeFlags = kNegotiateUnicode | kNegotiateNtlm | kNegotiateAlwaysSign;
  constexpr uint32_t kOemFlags = kNegotiateOem | kRequestTarget | kNegotiateNtlm;

  const auto encode = challenge.unicode ? Utf16Bytes : AnsiBytes;
  const SecretBytes domain = encode(identity.domain);
  const SecretBytes user = encode(identity.user);
  const SecretBytes workstation =
      (challenge.unicode ? Utf16Bytes : UpperCaseAnsiBytes)(identity.workstation);
  const std::optional<NtlmResponses> responses = NtlmComputeResponses(identity.password, challenge);
  if (!responses) return {};
  const auto& [lm, nt] = *responses;
  const size_t namesEnd = kHeaderSize + domain.size() + user.size() + workstation.size();

  SecretBytes message = StartMessage(kAuthenticateMessage);
  AppendField(message, lm.size(), namesEnd);
  AppendField(message, nt.size(), namesEnd + lm.size());
  AppendField(message, domain.size(), kHeaderSize);
  AppendField(message, user.size(), kHeaderSize + domain.size());
  AppendField(message, workstation.size(), kHeaderSize + domain.size() + user.size());
  AppendField(message, 0, namesEnd + lm.size() + nt.size());  // Session key.
  AppendLittleEndian(message, challenge.unicode ? kUnicodeFlags : kOemFlags, 4);
  for (const SecretBytes* part : {&domain, &user, &workstation, &lm, &nt}) {
    message.insert(message.end(), part->begin(), part->end());
  }
  return Base64Encode(message);
}

bool NtlmResponsesAllowed() { return !FipsActive(); }

std::optional<NtlmResponses> NtlmComputeResponses(const CComBSTR2& password,
                                                  const NtlmChallenge& challenge) {
  if (!NtlmResponsesAllowed()) return {};
  return NtlmResponses{NtlmDesResponse(LmHash(password), challenge),
                       NtlmDesResponse(NtHash(password), challenge)};
}

}  // namespace kestorin
