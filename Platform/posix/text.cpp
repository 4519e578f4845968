// The code-page calls. They write straight to the caller's memory, since a text may be a password.
#include "Platform/text.h"

#include <climits>

#include "Platform/posix/errors.h"
#include "Platform/posix/unicode.h"

using namespace kestorin::posix;

namespace {

// Counts every unit, and stores those that there is room for.
template <typename Unit>
class Output {
 public:
  Output(Unit* units, int room) : units_(units), room_(room > 0 ? room : 0) {}

  void push_back(Unit unit) {
    // Units beyond the room are counted but not written, so a null pointer with no room is never
    // touched.
    if (count_ < room_) units_[count_] = unit;
    ++count_;
  }

  int Result() const {
    // No room at all is a question about the size. Five units with room 0 answer 5; with room 4
    // they store four, answer 0 and set the error.
    if (count_ > (room_ == 0 ? INT_MAX : room_)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(count_);
  }

 private:
  Unit* units_;
  size_t room_;
  size_t count_ = 0;
};

template <typename Unit>
std::basic_string_view<Unit> Input(const Unit* text, int length) {
  // A negative length means text up to its NUL, which is included: "abc" with -1 gives four units,
  // so the output is terminated too. An explicit length adds no NUL.
  return {text, length < 0 ? std::char_traits<Unit>::length(text) + 1 : size_t(length)};
}

}  // namespace

UINT GetACP() { return CP_UTF8; }

int MultiByteToWideChar(UINT, DWORD flags, const char* text, int length, WCHAR* output, int room) {
  if (!text || length == 0) return Fail(ERROR_INVALID_PARAMETER);
  Output wide(output, room);
  for (std::string_view rest = Input(text, length); !rest.empty();) {
    const std::optional<char32_t> character = TakeUtf8(rest);
    // What was converted before the bad byte stays in the output.
    if (!character && (flags & MB_ERR_INVALID_CHARS)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    PutUtf16(character.value_or(kReplacementCharacter), wide);
  }
  return wide.Result();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* text, int length, char* output,
                        int room, const char* defaultChar, BOOL* usedDefaultChar) {
  if (!text || length == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The code page decides only which flags and default-character arguments are accepted; the
  // output is UTF-8 for every page.
  const DWORD allowed = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS);
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  Output narrow(output, room);
  for (std::u16string_view rest = Input(text, length); !rest.empty();) {
    const char32_t character = TakeUtf16(rest);
    // TakeUtf16 joins proper pairs, so a surrogate here stands alone and has no UTF-8 form.
    if (!IsSurrogate(character)) {
      PutUtf8(character, narrow);
      continue;
    }
    if (flags & WC_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    if (usedDefaultChar) *usedDefaultChar = TRUE;
    if (defaultChar) {
      // Only the first byte of the default character is used.
      narrow.push_back(*defaultChar);
    } else {
      PutUtf8(kReplacementCharacter, narrow);
    }
  }
  return narrow.Result();
}
