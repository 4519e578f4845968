// The CONNECT handshakes of SOCKS4, SOCKS4A and SOCKS5 (RFC 1928, RFC 1929).
#pragma once

#include <memory>
#include <string_view>

#include "Component/net/address.h"
#include "Component/proxy/handshake.h"

namespace kestorin {

// Texts are in the ANSI code page. Each answers null when a text does not fit its field.
std::unique_ptr<ProxyHandshake> MakeSocks4Handshake(const IpAddress& address, uint16_t port,
                                                    std::string_view login);
std::unique_ptr<ProxyHandshake> MakeSocks4aHandshake(std::string_view host, uint16_t port,
                                                     std::string_view login);
std::unique_ptr<ProxyHandshake> MakeSocks5Handshake(std::string_view host, uint16_t port,
                                                    std::string_view login,
                                                    std::string_view password);

}  // namespace kestorin
