// Algorithm negotiation (RFC 4253 section 7.1): in each category, the first name of our list that
// the server lists too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Component/crypto/crypto_agreement.h"
#include "Component/crypto/crypto_kex.h"
#include "Component/ssh/packet.h"
#include "Component/ssh/session_owner.h"

namespace kestorin {

// Whether the comma-separated list has the name as a whole element.
bool NameListHas(std::string_view list, std::string_view name);

// The names by which each side offers strict key exchange, a countermeasure against prefix
// truncation: they are no methods and are never chosen.
inline constexpr std::string_view kStrictKexClient = "kex-strict-c-v00@openssh.com";
inline constexpr std::string_view kStrictKexServer = "kex-strict-s-v00@openssh.com";

// What our KEXINIT said. The properties may change before the server's arrives; this does not.
struct Proposal {
  // Only the first KEXINIT of a connection may offer strict key exchange.
  Proposal(const SessionSettings& settings, bool first);
  // Writes the fields that follow the cookie.
  void Put(Buffer& message) const;

  bool offersStrictKex;
  std::string keyExchanges;
  std::string hostKeys;
  std::string ciphers;
  std::string macs;
  int compressionLevel;
};

struct Negotiated {
  // The key bytes that the most demanding of the algorithms takes.
  uint32_t KeyNeed() const;

  std::string keyExchangeName;
  bool serverOffersStrictKex = false;
  std::unique_ptr<KeyAgreement> agreement;
  std::unique_ptr<cryptoKEX> hostKey;
  Algorithms send;
  Algorithms receive;
};

// Reads the server's name lists. Throws SessionFailure when a category has no usable match.
Negotiated NegotiateKexInit(const Proposal& ours, Buffer& theirs);

}  // namespace kestorin
