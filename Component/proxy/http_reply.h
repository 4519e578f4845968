// Reads an HTTP proxy's replies (RFC 9112) as far as a CONNECT handshake needs them.
#pragma once

#include <optional>
#include <string>

#include "Component/foundation/buffer.h"

namespace kestorin {

struct HttpReply {
  static constexpr uint32_t kOk = 200;
  static constexpr uint32_t kProxyAuthenticationRequired = 407;

  uint32_t status = 0;  // 0 until the digits have come, which may be well before the headers end.
  std::optional<uint32_t> contentLength;
  std::string ntlmChallenge;  // In base64; empty when the proxy sent none.
};

class HttpReplyReader {
 public:
  // The status line and the headers together, with the empty line that ends them.
  static constexpr size_t kMaxHeadSize = 64 * 1024;

  enum class Progress { kIncomplete, kComplete, kMalformed };

  // Consumes a reply up to the end of its headers, and not a byte more.
  Progress Read(Buffer& input);
  const HttpReply& Reply() const { return reply_; }
  // Makes Read pass over the body of the completed reply and go on to the next one.
  void ExpectNextReply();

 private:
  [[nodiscard]] bool SkipBody(Buffer& input);
  [[nodiscard]] bool ReadStatus(std::string_view start, bool whole);
  [[nodiscard]] bool ReadHeader(std::string_view line);

  HttpReply reply_;
  size_t headSize_ = 0;
  uint32_t bodyBytesToSkip_ = 0;
  bool inBodyOfUnknownLength_ = false;
};

}  // namespace kestorin
