// Reads an HTTP proxy's replies (RFC 9112) as far as a CONNECT handshake needs them.
#pragma once

#include <optional>
#include <string>

#include "Component/foundation/buffer.h"

namespace kestorin {

struct HttpReply {
  static constexpr uint32_t kOk = 200;
  static constexpr uint32_t kProxyAuthenticationRequired = 407;

  // 0 until the digits of a final reply have come, which may be well before the headers end.
  uint32_t status = 0;
  std::optional<uint32_t> contentLength;
  bool transferCoded = false;  // Then the length is not the Content-Length (RFC 9112 section 6.3).
  bool chunked = false;        // The last transfer coding is chunked.
  std::string ntlmChallenge;   // In base64; empty when the proxy sent none.
};

class HttpReplyReader {
 public:
  // The status line and the headers together, with the empty line that ends them. The interim
  // replies before a final one count towards it, and so does each body's framing: the lines of
  // its chunks and its trailer, or the whole of one of unknown length.
  static constexpr size_t kMaxHeadSize = 64 * 1024;

  enum class Progress { kIncomplete, kComplete, kMalformed };

  // Consumes a final reply up to the end of its headers, and not a byte more. Interim replies
  // (1xx) before it are passed over.
  Progress Read(Buffer& input);
  const HttpReply& Reply() const { return reply_; }
  // Makes Read pass over the body of the completed reply and go on to the next one.
  void ExpectNextReply();
  // Whether the body of the reply before is still being passed over.
  bool InBody() const { return body_ != Body::kNone; }

 private:
  enum class Body { kNone, kLength, kUnknownLength, kChunkSize, kChunkData, kChunkEnd, kTrailer };

  Progress SkipBody(Buffer& input);
  Progress SkipToNextReply(Buffer& input);
  [[nodiscard]] bool ReadChunkLine(std::string_view line);
  Progress ReadHead(Buffer& input);
  [[nodiscard]] bool ReadStatus(std::string_view start, bool whole);
  [[nodiscard]] bool ReadHeader(std::string_view line);

  HttpReply reply_;
  uint32_t status_ = 0;  // Of the reply being read, interim or final; 0 before its status line.
  size_t headSize_ = 0;
  Body body_ = Body::kNone;
  uint32_t bodyBytesToSkip_ = 0;  // Of the body, or of the chunk.
  size_t bodyFrameSize_ = 0;
};

}  // namespace kestorin
