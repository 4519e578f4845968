// Host names and socket addresses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestorin {

struct IpAddress {
  bool ipv6 = false;
  std::array<uint8_t, 16> bytes{};  // Network order; IPv4 uses the first four.
  uint32_t scope = 0;
};

// A dotted address as it stands, else the first address of the name.
std::optional<IpAddress> ResolveIPv4(const std::string& host);
// Only when the first address that the name resolves to is an IPv6 one.
std::optional<IpAddress> ResolveIPv6(const std::string& host);

struct LocalHost {
  std::string name;     // In the ANSI code page; empty when unknown.
  std::string address;  // The first IPv4 address of that name, dotted; empty when it has none.
};
LocalHost LookUpLocalHost();

}  // namespace kestorin
