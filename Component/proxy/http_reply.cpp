#include "Component/proxy/http_reply.h"

#include <algorithm>
#include <charconv>

#include "Component/foundation/ascii.h"

namespace kestorin {
namespace {

constexpr std::string_view kProtocol = "HTTP/";

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name) {
  if (!EqualIgnoringCase(line.substr(0, name.size()), name)) return {};
  return Trim(line.substr(name.size()));
}

std::optional<uint32_t> ParseDecimal(std::string_view text) {
  uint32_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return {};
  return value;
}

}  // namespace

HttpReplyReader::Progress HttpReplyReader::Read(Buffer& input) {
  if (!SkipBody(input)) return Progress::kIncomplete;
  while (true) {
    const size_t room = kMaxHeadSize - headSize_;
    const std::string_view allowed = input.Text().substr(0, room);
    const size_t lineEnd = allowed.find('\n');
    const bool isStatusLine = headSize_ == 0;
    if (isStatusLine &&
        !ReadStatus(allowed.substr(0, lineEnd), lineEnd != std::string_view::npos)) {
      return Progress::kMalformed;
    }
    if (lineEnd == std::string_view::npos) {
      return allowed.size() < room ? Progress::kIncomplete : Progress::kMalformed;
    }

    headSize_ += lineEnd + 1;
    const std::string_view line = *input.GetLine();
    if (isStatusLine ? reply_.status == 0 : !ReadHeader(line)) return Progress::kMalformed;
    if (line.empty()) return Progress::kComplete;
  }
}

void HttpReplyReader::ExpectNextReply() {
  bodyBytesToSkip_ = reply_.contentLength.value_or(0);
  inBodyOfUnknownLength_ = !reply_.contentLength;
  reply_ = {};
  headSize_ = 0;
}

// Answers whether the input now stands at a reply. A body of unknown length, if there is one at
// all, can only be taken to end where the next status line begins.
bool HttpReplyReader::SkipBody(Buffer& input) {
  while (inBodyOfUnknownLength_ && input.Length() >= kProtocol.size()) {
    inBodyOfUnknownLength_ = !input.Text().starts_with(kProtocol);
    if (inBodyOfUnknownLength_) input.Consume(1);
  }
  const uint32_t count = std::min(bodyBytesToSkip_, input.Length());
  input.Consume(count);
  bodyBytesToSkip_ -= count;
  return bodyBytesToSkip_ == 0 && !inBodyOfUnknownLength_;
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
  reply_.status = ParseDecimal(rest.substr(0, kDigits)).value_or(0);
  return reply_.status != 0;
}

bool HttpReplyReader::ReadHeader(std::string_view line) {
  constexpr std::string_view kScheme = "NTLM";
  // The tunnel follows a success at once, whatever length it announces (RFC 9110 section 9.3.6).
  if (reply_.status == HttpReply::kOk) return true;

  if (const auto length = HeaderValue(line, "content-length:")) {
    reply_.contentLength = ParseDecimal(*length);
    return reply_.contentLength.has_value();
  }
  const auto offer = HeaderValue(line, "proxy-authenticate:");
  if (offer && offer->starts_with(kScheme) && reply_.ntlmChallenge.empty()) {
    reply_.ntlmChallenge = Trim(offer->substr(kScheme.size()));
  }
  return true;
}

}  // namespace kestorin
