// Talking to the "relay" peer: its rules (see tests/peers/sftp_relay.py), the replies that they can
// put in the server's place, and its record of requests.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/peer.h"

namespace kestorin::test::relay {

using Lines = std::vector<std::string>;

enum ReplyType : uint8_t { kStatus = 101, kHandle, kData, kName, kAttrs, kExtendedReply = 201 };
enum AttrsFlag : uint32_t { kSize = 1, kPermissions = 4, kTimes = 8, kExtended = 0x80000000 };
enum Mode : uint32_t { kFile = 0100644, kDirectory = 040755, kLink = 0120777 };

inline std::string Uint32(uint32_t value) {
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

inline std::string String(const std::string& bytes) { return Uint32(bytes.size()) + bytes; }

inline std::string Hex(const std::string& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

// The action of a rule: "READ 3 " + Reply(kData, String("bytes")).
inline std::string Reply(ReplyType type, const std::string& fields) {
  return "reply " + Hex(char(type) + fields);
}

inline std::string Entry(const std::string& name, Mode mode = kFile) {
  return String(name) + String("long") + Uint32(kPermissions) + Uint32(mode);
}

inline std::string Listing(const std::vector<std::string>& entries) {
  std::string fields = Uint32(entries.size());
  for (const std::string& entry : entries) fields += entry;
  return Reply(kName, fields);
}

inline void SetRules(Peer& peer, const std::string& rules) {
  peer.Call("rules", {{"text", rules}});
}

// Since the rules were set: the lines that start with the prefix.
inline Lines Requests(Peer& peer, const std::string& prefix = "") {
  std::istringstream text(peer.Call("requests")["text"]);
  Lines lines;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with(prefix)) lines.push_back(line);
  }
  return lines;
}

}  // namespace kestorin::test::relay
