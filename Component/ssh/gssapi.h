// The Kerberos security context behind "gssapi-with-mic" (RFC 4462): made through SSPI, or through
// the GSS-API library once an SSPI step has failed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Component/foundation/buffer.h"
#include "Component/ssh/sspi_client.h"
#include "Platform/gss.h"

namespace kestorin {

class GssapiContext {
 public:
  using Status = SecurityStep;

  GssapiContext();
  ~GssapiContext();

  // The name of the logged-on user, in the ANSI code page; nothing when there is no ticket, and
  // empty when the system cannot tell the name.
  std::optional<std::string> AcquireKerberosCredentials();
  // One step towards the host's service. Any token to send is appended to `output`.
  Status GssapiInitContext(std::string_view host, Bytes input, Buffer& output);
  [[nodiscard]] bool BuildGssapiMic(Bytes data, Buffer& mic);

 private:
  Status LibraryStep(const std::string& service, Bytes input, SecretBytes& token);

  bool started_ = false;
  std::unique_ptr<SspiClient> sspi_;  // Null once a step of it has failed.
  bool libraryAllowed_ = true;        // Until a step of it has failed too.
  gss::Context* libraryContext_ = nullptr;
};

void FreeGssapiLibrary();

}  // namespace kestorin
