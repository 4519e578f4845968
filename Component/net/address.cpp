#include "Component/net/address.h"

#include <cstring>
#include <memory>

#include "Component/net/startup.h"
#include "Platform/sockets.h"

namespace kestorin {
namespace {

constexpr size_t kMaxHostName = 1024;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

AddressList LookUp(const std::string& host, int family) {
  if (host.empty()) return nullptr;  // Winsock would answer with this machine's own addresses.
  StartWinsock();
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  return AddressList(getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0 ? list : nullptr);
}

std::string DottedText(const IpAddress& address) {
  std::string text = std::to_string(address.bytes[0]);
  for (size_t i = 1; i < 4; ++i) text.append(".").append(std::to_string(address.bytes[i]));
  return text;
}

}  // namespace

std::optional<IpAddress> ResolveIPv4(const std::string& host) {
  uint32_t value = host.empty() ? INADDR_NONE : inet_addr(host.c_str());
  if (value == INADDR_NONE) {
    if (AddressList list = LookUp(host, AF_INET)) {
      value = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
    }
  }
  if (value == INADDR_NONE) return std::nullopt;
  IpAddress address;
  std::memcpy(address.bytes.data(), &value, sizeof value);
  return address;
}

std::optional<IpAddress> ResolveIPv6(const std::string& host) {
  AddressList list = LookUp(host, AF_UNSPEC);
  if (!list || list->ai_family != AF_INET6) return std::nullopt;
  const auto* found = reinterpret_cast<const sockaddr_in6*>(list->ai_addr);
  IpAddress address{.ipv6 = true, .scope = found->sin6_scope_id};
  std::memcpy(address.bytes.data(), &found->sin6_addr, address.bytes.size());
  return address;
}

LocalHost LookUpLocalHost() {
  StartWinsock();
  char name[kMaxHostName] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  std::optional<IpAddress> address = ResolveIPv4(name);
  return {name, address ? DottedText(*address) : std::string()};
}

}  // namespace kestorin
