#include "Component/ssh/identification.h"

#include <algorithm>
#include <charconv>

#include "Component/foundation/ascii.h"
#include "Component/ssh/protocol.h"
#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

constexpr std::string_view kLineStart = "SSH-";
constexpr std::string_view kLineEnds = "\r\n";
constexpr uint32_t kReadSize = 1024;
// A peer that talks this long without identifying itself is no SSH server.
constexpr uint32_t kMaxPreamble = 256 * 1024;

struct QuirkRow {
  std::string_view software;  // In lower case.
  bool anywhere;              // Otherwise the software version must begin with it.
  uint32_t quirks;
};

constexpr QuirkRow kQuirks[] = {
    {"srt_", false, QUIRK_PARENT_STAT_FAILS},
    {"serv-u_", false, QUIRK_PARENT_STAT_FAILS | QUIRK_SHORT_LOOK_AHEAD},
    {"srtssh", false, QUIRK_SHORT_LOOK_AHEAD},
    {"globalscape", true, QUIRK_SHORT_LOOK_AHEAD},
    {"coreftp-", false, QUIRK_SERVICE_ACCEPT_IS_SUCCESS},
    {"2.1.0", false, QUIRK_RAW_SESSION_ID},
};

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find_first_of(kLineEnds));
}

}  // namespace

uint32_t QuirksOf(std::string_view serverLine) {
  const size_t dash = serverLine.find('-', kLineStart.size());
  if (dash == std::string_view::npos) return 0;
  const std::string software = LowerCase(serverLine.substr(dash + 1));
  uint32_t quirks = 0;
  for (const QuirkRow& row : kQuirks) {
    const size_t at = software.find(row.software);
    if (row.anywhere ? at != std::string::npos : at == 0) quirks |= row.quirks;
  }
  return quirks;
}

std::string ClientIdentification(std::string_view clientName) {
  return std::string(FipsActive() ? "SSH-2.0-FIPS-" : "SSH-2.0-").append(FirstLine(clientName));
}

void CheckProtocolVersion(std::string_view serverLine) {
  const char* end = serverLine.data() + serverLine.size();
  int major = 0;
  int minor = 0;
  const auto [dot, error] = std::from_chars(serverLine.data() + kLineStart.size(), end, major);
  Require(error == std::errc() && dot != end && *dot == '.' &&
              std::from_chars(dot + 1, end, minor).ec == std::errc(),
          SFTP_ERR_NOT_SSH);
  Require(major == 2 || (major == 1 && minor == 99), SFTP_ERR_PROTOCOL_VERSION);
}

// RFC 4253 section 4.2: both sides send their line at once, and a server that waits for ours
// before it speaks is within its rights.
void CSSHSocket::SendIdentification() {
  clientLine_ = ClientIdentification(Settings().clientName.ToAnsi());
  packet_->Output().AppendCString(clientLine_ + "\r\n");
  WriteSocket();
}

// The lines gather in the packet input, where whatever follows the server's line belongs anyway.
// Lines before it are banners, which may say anything but cannot begin with "SSH-".
bool CSSHSocket::ProcessIdentification() {
  ReadSocket(kReadSize);
  Buffer& input = packet_->Input();
  const std::string_view text = input.Text();
  size_t start = 0;
  size_t lineFeed = text.find('\n');
  while (lineFeed != std::string_view::npos && !text.substr(start).starts_with(kLineStart)) {
    start = lineFeed + 1;
    lineFeed = text.find('\n', start);
  }
  if (lineFeed == std::string_view::npos) {
    Require(text.size() <= kMaxPreamble, SFTP_ERR_NOT_SSH);
    return false;
  }
  serverLine_ = FirstLine(text.substr(start));
  input.Consume(std::min(text.find_first_not_of(kLineEnds, lineFeed), text.size()));
  CheckProtocolVersion(serverLine_);

  quirks_ = QuirksOf(serverLine_);
  owner_->OnHandshakeProgress();
  owner_->OnIdentification(serverLine_, quirks_);
  phase_ = Phase::kFirstExchange;
  SendKexInit();
  return true;
}

}  // namespace kestorin
