// The messages and responses of NTLM version 1 ([MS-NLMP]). Messages are given and taken as the
// base64 text in which HTTP carries them.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "Component/foundation/text.h"

namespace kestorin {

struct NtlmIdentity {
  // `login` is "DOMAIN\user" or just "user". Nothing when a name is too long for its field.
  static std::optional<NtlmIdentity> FromLogin(const CComBSTR2& login, const CComBSTR2& password,
                                               const CComBSTR2& workstation);

  CComBSTR2 domain;
  CComBSTR2 user;
  CComBSTR2 workstation;
  CComBSTR2 password;
};

struct NtlmChallenge {
  std::array<uint8_t, 8> nonce{};
  bool unicode = false;  // Whether the server wants names in UTF-16.
};

struct NtlmResponses {
  SecretBytes lm;
  SecretBytes nt;
};

SecretBytes NtlmCreateType1();
std::optional<NtlmChallenge> NtlmParseType2(std::string_view message);
// Nothing while NtlmResponsesAllowed() is false.
std::optional<SecretBytes> NtlmCreateType3(const NtlmIdentity& identity,
                                           const NtlmChallenge& challenge);

// The responses take DES and MD4, which FIPS mode does not allow: a FIPS library in that mode ends
// the process on their low-level calls, and none of the calls that it allows computes them.
bool NtlmResponsesAllowed();
std::optional<NtlmResponses> NtlmComputeResponses(const CComBSTR2& password,
                                                  const NtlmChallenge& challenge);

}  // namespace kestorin
