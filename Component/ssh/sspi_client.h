// The current logon's credentials in one SSPI package, with the security context made from them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Component/foundation/bytes.h"
#include "Platform/sspi.h"

namespace kestorin {

enum class SecurityStep { kComplete, kContinue, kFailed };

class SspiClient {
 public:
  // Null when the package is missing or has no credentials.
  static std::unique_ptr<SspiClient> Acquire(std::string package);

  ~SspiClient();
  SspiClient(const SspiClient&) = delete;
  SspiClient& operator=(const SspiClient&) = delete;

  // In the ANSI code page; empty when the package cannot tell, and nothing when it finds no user.
  std::optional<std::string> UserName();
  // `target` may be empty. `token` becomes what is to be sent, which after a failure says why.
  SecurityStep Step(std::string target, ULONG requirements, Bytes input, SecretBytes& token);
  std::optional<SecretBytes> SspiMakeMic(Bytes data);

 private:
  explicit SspiClient(const CredHandle& credentials) : credentials_(credentials) {}

  CredHandle credentials_;
  CtxtHandle context_{};
  bool hasContext_ = false;
};

}  // namespace kestorin
