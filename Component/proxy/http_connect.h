// The HTTP CONNECT handshake (RFC 9110 section 9.3.6): with Basic credentials, with our own NTLM,
// or with the system's NTLM for the current logon.
#pragma once

#include <memory>
#include <string_view>

#include "Component/foundation/text.h"
#include "Component/proxy/handshake.h"

namespace kestorin {

// `host` is in the ANSI code page. Each answers null when a text cannot go into the request.
std::unique_ptr<ProxyHandshake> MakeHttpBasicHandshake(std::string_view host, uint16_t port,
                                                       const CComBSTR2& login,
                                                       const CComBSTR2& password);
std::unique_ptr<ProxyHandshake> MakeHttpNtlmHandshake(std::string_view host, uint16_t port,
                                                      const CComBSTR2& login,
                                                      const CComBSTR2& password,
                                                      const CComBSTR2& workstation);
std::unique_ptr<ProxyHandshake> MakeHttpSspiHandshake(std::string_view host, uint16_t port);

}  // namespace kestorin
