// UTF-8 and UTF-16, one character at a time, for the text calls and for file names.
#pragma once

#include <optional>
#include <string_view>

namespace kestorin::posix {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

constexpr bool IsSurrogate(char32_t character) { return character >= 0xD800 && character < 0xE000; }

// Takes one character off a text that is not empty. Where there is none it takes the longest run
// of bytes that could have begun one, and at least a byte (RFC 3629 section 4).
inline std::optional<char32_t> TakeUtf8(std::string_view& text) {
  const unsigned char lead = text.front();
  text.remove_prefix(1);
  if (lead < 0x80) return lead;
  if (lead < 0xC2 || lead > 0xF4) return std::nullopt;

  const int following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The second byte's range shuts out overlong forms, surrogates and values beyond U+10FFFF.
  unsigned char lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t character = lead & (0x3F >> following);
  for (int i = 0; i < following; ++i) {
    const unsigned char next = text.empty() ? 0 : text.front();
    if (next < lowest || next > highest) return std::nullopt;
    text.remove_prefix(1);
    character = character << 6 | (next & 0x3F);
    lowest = 0x80;
    highest = 0xBF;
  }
  return character;
}

// Takes one character off a text that is not empty; a lone surrogate comes back as it is.
inline char32_t TakeUtf16(std::u16string_view& text) {
  const char32_t first = text.front();
  text.remove_prefix(1);
  if ((first & 0xFC00) != 0xD800 || text.empty() || (text.front() & 0xFC00) != 0xDC00) return first;
  const char32_t second = text.front();
  text.remove_prefix(1);
  return 0x10000 + ((first & 0x3FF) << 10 | (second & 0x3FF));
}

// These two write to anything with a push_back.
void PutUtf8(char32_t character, auto& output) {
  constexpr unsigned char kLeads[] = {0x00, 0xC0, 0xE0, 0xF0};
  int following = character < 0x80 ? 0 : character < 0x800 ? 1 : character < 0x10000 ? 2 : 3;
  output.push_back(static_cast<char>(kLeads[following] | character >> 6 * following));
  while (following-- > 0) {
    output.push_back(static_cast<char>(0x80 | (character >> 6 * following & 0x3F)));
  }
}

void PutUtf16(char32_t character, auto& output) {
  if (character < 0x10000) return output.push_back(static_cast<char16_t>(character));
  output.push_back(static_cast<char16_t>(0xD800 | (character - 0x10000) >> 10));
  output.push_back(static_cast<char16_t>(0xDC00 | (character & 0x3FF)));
}

}  // namespace kestorin::posix
