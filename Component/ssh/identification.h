// The identification lines (RFC 4253 section 4.2), and what the server's tells of its quirks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestorin {

enum Quirk : uint32_t {
  // Expects the session identifier without its length in the data that a user key signs.
  QUIRK_RAW_SESSION_ID = 1,
  // Refuses to STAT directories that can be written to.
  QUIRK_PARENT_STAT_FAILS = 8,
  // Answers a good public-key login with SERVICE_ACCEPT.
  QUIRK_SERVICE_ACCEPT_IS_SUCCESS = 32,
  // Cannot take many READs at once.
  QUIRK_SHORT_LOOK_AHEAD = 64,
};

uint32_t QuirksOf(std::string_view serverLine);

// Without its line end.
std::string ClientIdentification(std::string_view clientName);

// Throws SessionFailure unless the line, which starts with "SSH-", offers protocol 2.
void CheckProtocolVersion(std::string_view serverLine);

}  // namespace kestorin
