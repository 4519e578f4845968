#include "Component/proxy/http_reply.h"

#include <algorithm>
#include <charconv>

#include "Component/foundation/ascii.h"

namespace kestorin {
namespace {

using Progress = HttpReplyReader::Progress;

constexpr std::string_view kProtocol = "HTTP/";
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!EqualIgnoringCase(line.substr(0, name.size()), name)) return {};
  return Trim(line.substr(name.size()));
}

std::optional<uint32_t> ParseNumber(std::string_view text, int base = 10) {
  uint32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop != end) return {};
  return value;
}

// A 101 switches to another protocol at the request of an Upgrade header (RFC 9110 section
// 15.2.2), which we never send: it is final, and refused as any other status but 200 and 407.
bool IsInterim(uint32_t status) { return status >= 100 && status < 200 && status != 101; }

// The next line, once it has come whole within the room that `used` leaves; it is then charged to
// `used`.
Progress TakeLine(Buffer& input, size_t& used, std::string_view& line) {
  const size_t room = HttpReplyReader::kMaxHeadSize - used;
  const std::string_view allowed = input.Text().substr(0, room);
  const size_t end = allowed.find('\n');
  if (end == std::string_view::npos) {
    return allowed.size() < room ? Progress::kIncomplete : Progress::kMalformed;
  }
  used += end + 1;
  line = *input.GetLine();
  return Progress::kComplete;
}

}  // namespace

Progress HttpReplyReader::Read(Buffer& input) {
  while (true) {
    if (const Progress body = SkipBody(input); body != Progress::kComplete) return body;
    if (const Progress head = ReadHead(input); head != Progress::kComplete) return head;
    if (!IsInterim(status_)) return Progress::kComplete;
    // It has no body (RFC 9112 section 6.3), and the final reply follows (RFC 9110 section 15.2).
    status_ = 0;
  }
}

void HttpReplyReader::ExpectNextReply() {
  if (reply_.chunked) {
    body_ = Body::kChunkSize;
  } else if (reply_.transferCoded || !reply_.contentLength) {
    body_ = Body::kUnknownLength;
  } else {
    body_ = Body::kLength;
    bodyBytesToSkip_ = *reply_.contentLength;
  }
  bodyFrameSize_ = 0;
  reply_ = {};
  status_ = 0;
  headSize_ = 0;
}

Progress HttpReplyReader::SkipBody(Buffer& input) {
  while (true) {
    switch (body_) {
      case Body::kNone:
        return Progress::kComplete;
      case Body::kUnknownLength:
        return SkipToNextReply(input);
      case Body::kLength:
      case Body::kChunkData: {
        const uint32_t count = std::min(bodyBytesToSkip_, input.Length());
        input.Consume(count);
        bodyBytesToSkip_ -= count;
        if (bodyBytesToSkip_ != 0) return Progress::kIncomplete;
        body_ = body_ == Body::kLength ? Body::kNone : Body::kChunkEnd;
        break;
      }
      default: {  // The lines of a chunked body.
        std::string_view line;
        const Progress progress = TakeLine(input, bodyFrameSize_, line);
        if (progress != Progress::kComplete) return progress;
        if (!ReadChunkLine(line)) return Progress::kMalformed;
      }
    }
  }
}

// Without a length, a body can only be taken to end where the next status line begins; it is
// looked for no further than a head may be long, lest a proxy keep us reading without end.
Progress HttpReplyReader::SkipToNextReply(Buffer& input) {
  const std::string_view text = input.Text();
  const size_t start = text.find(kProtocol);
  // The end of what has come may be the start of the protocol name.
  const size_t skipped = start != std::string_view::npos
                             ? start
                             : text.size() - std::min(text.size(), kProtocol.size() - 1);
  input.Consume(skipped);
  bodyFrameSize_ += skipped;
  if (bodyFrameSize_ > kMaxHeadSize) return Progress::kMalformed;
  if (start == std::string_view::npos) return Progress::kIncomplete;
  body_ = Body::kNone;
  return Progress::kComplete;
}

// A chunked body: chunk-size [chunk-ext] CRLF, the data and CRLF, until a chunk of size 0, whose
// trailer section ends with an empty line (RFC 9112 section 7.1).
bool HttpReplyReader::ReadChunkLine(std::string_view line) {
  switch (body_) {
    case Body::kChunkSize: {
      const size_t digits = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
      const std::string_view rest = line.substr(digits);
      const std::string_view extension =
          rest.substr(std::min(rest.find_first_not_of(kBlanks), rest.size()));
      const std::optional<uint32_t> size = ParseNumber(line.substr(0, digits), 16);
      if (!size || (!extension.empty() && !extension.starts_with(';'))) return false;
      bodyBytesToSkip_ = *size;
      body_ = *size == 0 ? Body::kTrailer : Body::kChunkData;
      return true;
    }
    case Body::kChunkEnd:
      body_ = Body::kChunkSize;
      return line.empty();
    default:  // The trailer's fields are of no use to us.
      if (line.empty()) body_ = Body::kNone;
      return true;
  }
}

Progress HttpReplyReader::ReadHead(Buffer& input) {
  while (true) {
    const size_t room = kMaxHeadSize - headSize_;
    const std::string_view allowed = input.Text().substr(0, room);
    const size_t lineEnd = allowed.find('\n');
    const bool isStatusLine = status_ == 0;
    if (isStatusLine &&
        !ReadStatus(allowed.substr(0, lineEnd), lineEnd != std::string_view::npos)) {
      return Progress::kMalformed;
    }
    if (lineEnd == std::string_view::npos) {
      return allowed.size() < room ? Progress::kIncomplete : Progress::kMalformed;
    }

    headSize_ += lineEnd + 1;
    const std::string_view line = *input.GetLine();
    if (isStatusLine ? status_ == 0 : !ReadHeader(line)) return Progress::kMalformed;
    if (line.empty()) return Progress::kComplete;
  }
}

// `start` is as much of the status line as has come, all of it once `whole`. False once it cannot
// become a valid one. The code is three digits, and then a blank or the end of the line (RFC 9112
// section 4), so that "2000" is not taken for 200.
bool HttpReplyReader::ReadStatus(std::string_view start, bool whole) {
  constexpr size_t kDigits = 3;
  if (!EqualIgnoringCase(start.substr(0, kProtocol.size()), kProtocol.substr(0, start.size()))) {
    return false;
  }
  const size_t digits = start.find_first_not_of(' ', start.find(' '));
  if (digits == std::string_view::npos) return !whole;
  const std::string_view rest = start.substr(digits);
  if (rest.size() <= kDigits && !whole) return true;
  if (rest.size() > kDigits &&
      std::string_view(" \t\r").find(rest[kDigits]) == std::string_view::npos) {
    return false;
  }
  status_ = ParseNumber(rest.substr(0, kDigits)).value_or(0);
  if (!IsInterim(status_)) reply_.status = status_;
  return status_ != 0;
}

bool HttpReplyReader::ReadHeader(std::string_view line) {
  constexpr std::string_view kScheme = "NTLM";
  // The tunnel follows a success at once, whatever length it announces (RFC 9110 section 9.3.6).
  if (IsInterim(status_) || status_ == HttpReply::kOk) return true;

  if (const auto length = HeaderValue(line, "content-length:")) {
    reply_.contentLength = ParseNumber(*length);
    return reply_.contentLength.has_value();
  }
  // The codings are listed in the order applied; chunked, if at all, is the last (RFC 9112
  // section 6.1).
  if (const auto codings = HeaderValue(line, "transfer-encoding:")) {
    const size_t comma = codings->rfind(',');
    const std::string_view last =
        comma == std::string_view::npos ? *codings : codings->substr(comma + 1);
    reply_.transferCoded = true;
    reply_.chunked = EqualIgnoringCase(Trim(last.substr(0, last.find(';'))), "chunked");
    return true;
  }
  const auto offer = HeaderValue(line, "proxy-authenticate:");
  if (offer && offer->starts_with(kScheme) && reply_.ntlmChallenge.empty()) {
    reply_.ntlmChallenge = Trim(offer->substr(kScheme.size()));
  }
  return true;
}

}  // namespace kestorin
