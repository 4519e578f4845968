/*
 * Converts between bytes and base64 text. The encoders share one routine that fills space measured
 * beforehand by EncodedLength. Decoding collects six bits per character and releases a byte
 * whenever eight are there, so white space may fall anywhere, even inside a group. The decoder
 * that returns storage relies on the one that writes into a span.
 */
#include "Component/foundation/base64.h"

#include <algorithm>
#include <climits>

namespace kestorin {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr size_t kLineLength = 70;

constexpr size_t EncodedLength(size_t size) { return (size + 2) / 3 * 4; }

constexpr bool IsWhiteSpace(char character) {
  return character == ' ' || (character >= '\t' && character <= '\r');
}

void Encode(Bytes source, char* output) {
  while (!source.empty()) {
    const size_t count = std::min<size_t>(source.size(), 3);
    uint32_t group = 0;
    for (size_t i = 0; i < count; ++i) group |= uint32_t{source[i]} << (16 - 8 * i);
    // `count` bytes fill count + 1 characters, and pads make up the rest: the single byte 4D gives
    // "TQ==".
    for (size_t i = 0; i < 4; ++i) {
      *output++ = i <= count ? kAlphabet[group >> (18 - 6 * i) & 0x3F] : kPad;
    }
    source = source.subspan(count);
  }
}

// Whether the text holds that many pad characters, and white space otherwise.
bool IsPadding(std::string_view text, size_t count) {
  size_t found = 0;
  for (const char character : text) {
    if (character == kPad) {
      ++found;
    } else if (!IsWhiteSpace(character)) {
      return false;
    }
  }
  return found == count;
}

}  // namespace

int Base64Encode(Bytes source, std::span<char> destination) {
  const size_t length = EncodedLength(source.size());
  // Equality is refused too, because the NUL needs a place: 3 bytes make 4 characters and take 5.
  if (length >= destination.size() || length > INT_MAX) return -1;
  Encode(source, destination.data());
  destination[length] = '\0';
  return static_cast<int>(length);
}

SecretBytes Base64Encode(Bytes source) {
  SecretBytes text(EncodedLength(source.size()));
  Encode(source, reinterpret_cast<char*>(text.data()));
  return text;
}

SecretBytes Base64EncodeLines(Bytes source) {
  SecretBytes lines;
  size_t written = 0;
  for (const uint8_t character : Base64Encode(source)) {
    lines.push_back(character);
    // Only a full line gets its CR LF, so a shorter last line ends without one.
    if (++written % kLineLength != 0) continue;
    lines.push_back('\r');
    lines.push_back('\n');
  }
  return lines;
}

int Base64Decode(std::string_view text, MutableBytes output) {
  if (text.size() > INT_MAX) return -1;
  const bool storing = output.data() != nullptr;
  const std::string_view data = text.substr(0, text.find(kPad));
  size_t count = 0;
  uint32_t pending = 0;  // The bits that do not yet make a byte.
  size_t pendingBits = 0;
  for (const char character : data) {
    if (IsWhiteSpace(character)) continue;
    const size_t value = kAlphabet.find(character);
    if (value == std::string_view::npos) return -1;
    // For "TQ==", T is 19 and Q is 16, which makes 12 bits worth 1232. The upper 8 are the byte
    // 4D, and 4 zero bits stay pending.
    pending = pending << 6 | static_cast<uint32_t>(value);
    pendingBits += 6;
    if (pendingBits < 8) continue;
    pendingBits -= 8;
    if (storing && count == output.size()) return -1;
    if (storing) output[count] = static_cast<uint8_t>(pending >> pendingBits);
    ++count;
    pending &= (1u << pendingBits) - 1;
  }
  // A pad character stands for two unused bits, which must be 0 (RFC 4648 section 3.5).
  if (pendingBits == 6 || !IsPadding(text.substr(data.size()), pendingBits / 2)) return -1;
  if (storing && pendingBits != 0 && (pending != 0 || count == output.size())) return -1;
  return static_cast<int>(count);
}

std::optional<SecretBytes> Base64Decode(std::string_view text) {
  // Valid text has at least four characters for every three bytes, so it always fits. The extra
  // byte is the spare one for a partial group, and keeps the pointer from being null, which would
  // turn storing off.
  SecretBytes bytes(text.size() / 4 * 3 + 1);
  const int count = Base64Decode(text, bytes);
  if (count < 0) return std::nullopt;
  bytes.resize(static_cast<size_t>(count));
  return bytes;
}

}  // namespace kestorin
