#include "Component/foundation/text.h"

#include <climits>
#include <new>
#include <utility>
#include <vector>

namespace kestorin {
namespace {

// The system counts in int, and a UTF-16 unit may take three bytes.
int CheckedLength(size_t length) {
  if (length > INT_MAX / 3) throw std::bad_alloc();
  return static_cast<int>(length);
}

// Both answer the units that the text takes, and only count them when there is no room.
size_t Widen(UINT codePage, std::string_view text, WCHAR* output = nullptr, size_t room = 0) {
  if (text.empty()) return 0;
  const int count = MultiByteToWideChar(codePage, 0, text.data(), CheckedLength(text.size()),
                                        output, static_cast<int>(room));
  if (count <= 0) throw std::bad_alloc();
  return static_cast<size_t>(count);
}

// Without best fit a character that the code page lacks becomes its default character, never one
// that merely looks like it: in code page 1252 U+FF0E would otherwise be "." and U+FF3C a
// backslash, which makes a path of a name. An ANSI code page that is UTF-8 refuses the flag and has
// no best fit.
size_t Narrow(UINT codePage, WideView text, char* output = nullptr, size_t room = 0) {
  if (text.empty()) return 0;
  const auto convert = [&](DWORD flags) {
    return WideCharToMultiByte(codePage, flags, text.data(), CheckedLength(text.size()), output,
                               static_cast<int>(room), nullptr, nullptr);
  };
  int count = convert(codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS);
  if (count <= 0 && codePage != CP_UTF8 && GetLastError() == ERROR_INVALID_FLAGS) {
    count = convert(0);
  }
  if (count <= 0) throw std::bad_alloc();
  return static_cast<size_t>(count);
}

// Whether `narrow`, read in the code page, gives back exactly `wide`. The copy is wiped, since the
// text may be a password.
bool ReadsBackAs(UINT codePage, std::string_view narrow, WideView wide) {
  std::vector<WCHAR, WipingAllocator<WCHAR>> back(Widen(codePage, narrow));
  Widen(codePage, narrow, back.data(), back.size());
  return WideView(back.data(), back.size()) == wide;
}

WideString ToWideString(UINT codePage, std::string_view text) {
  WideString wide(Widen(codePage, text), 0);
  Widen(codePage, text, wide.data(), wide.size());
  return wide;
}

std::string ToNarrowString(UINT codePage, WideView text) {
  std::string narrow(Narrow(codePage, text), 0);
  Narrow(codePage, text, narrow.data(), narrow.size());
  return narrow;
}

BSTR Checked(BSTR allocated) {
  if (!allocated) throw std::bad_alloc();
  return allocated;
}

BSTR NewBstr(const WCHAR* contentOrNull, size_t length) {
  return Checked(SysAllocStringLen(contentOrNull, static_cast<UINT>(CheckedLength(length))));
}

BSTR ToBstr(UINT codePage, std::string_view text) {
  const size_t length = Widen(codePage, text);
  BSTR wide = NewBstr(nullptr, length);
  Widen(codePage, text, wide, length);
  return wide;
}

// By bytes, since a BSTR may hold an odd number of them.
BSTR CopyBstr(BSTR text) {
  if (!text) return nullptr;
  return Checked(
      SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text)));
}

}  // namespace

WideString Utf8ToWide(std::string_view text) { return ToWideString(CP_UTF8, text); }

WideString AnsiToWide(std::string_view text) { return ToWideString(CP_THREAD_ACP, text); }

std::string WideToUtf8(WideView text) { return ToNarrowString(CP_UTF8, text); }

std::string WideToAnsi(WideView text) { return ToNarrowString(CP_ACP, text); }

std::optional<std::string> WideToExactAnsi(WideView text) {
  std::string ansi = WideToAnsi(text);
  if (!ReadsBackAs(CP_THREAD_ACP, ansi, text)) return std::nullopt;
  return ansi;
}

// The plain conversion would put U+FFFD in the place of every such byte, and two different texts
// could then name one file.
bool IsWellFormed(UINT codePage, std::string_view text) {
  return text.empty() || MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                             CheckedLength(text.size()), nullptr, 0) > 0;
}

BSTR AnsiToBSTR(const char* text) {
  try {
    return text ? ToBstr(CP_THREAD_ACP, text) : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CComBSTR2::CComBSTR2(uint32_t length) : text_(length ? NewBstr(nullptr, length) : nullptr) {}

CComBSTR2::CComBSTR2(WideView text) : text_(NewBstr(text.data(), text.size())) {}

CComBSTR2::CComBSTR2(const WCHAR* textOrNull)
    : text_(textOrNull ? Checked(SysAllocString(textOrNull)) : nullptr) {}

CComBSTR2::CComBSTR2(const char* ansiOrNull)
    : text_(ansiOrNull ? ToBstr(CP_THREAD_ACP, ansiOrNull) : nullptr) {}

CComBSTR2::CComBSTR2(const CComBSTR2& other) : text_(CopyBstr(other.text_)) {}

CComBSTR2::CComBSTR2(CComBSTR2&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}

CComBSTR2& CComBSTR2::operator=(const CComBSTR2& other) { return *this = CComBSTR2(other); }

CComBSTR2& CComBSTR2::operator=(CComBSTR2&& other) noexcept {
  CComBSTR2 replacement(std::move(other));
  std::swap(text_, replacement.text_);
  narrow_.swap(replacement.narrow_);
  return *this;
}

CComBSTR2::~CComBSTR2() {
  Wipe(text_, SysStringByteLen(text_));
  SysFreeString(text_);
}

CComBSTR2 CComBSTR2::FromUTF8(std::string_view text) {
  CComBSTR2 value;
  value.text_ = ToBstr(CP_UTF8, text);
  return value;
}

CComBSTR2 CComBSTR2::FromAnsi(std::string_view text) {
  CComBSTR2 value;
  value.text_ = ToBstr(CP_THREAD_ACP, text);
  return value;
}

WideView CComBSTR2::View() const { return {text_, SysStringLen(text_)}; }

std::string_view CComBSTR2::ToAnsi() const { return ToNarrow(CP_ACP); }

std::string_view CComBSTR2::ToUTF8() const { return ToNarrow(CP_UTF8); }

std::optional<std::string_view> CComBSTR2::ToExactAnsi() const {
  const std::string_view ansi = ToAnsi();
  if (!ReadsBackAs(CP_ACP, ansi, View())) return std::nullopt;
  return ansi;
}

std::string_view CComBSTR2::ToNarrow(UINT codePage) const {
  const size_t length = Narrow(codePage, View());
  narrow_.assign(length + 1, 0);
  char* narrow = reinterpret_cast<char*>(narrow_.data());
  Narrow(codePage, View(), narrow, length);
  return {narrow, length};
}

}  // namespace kestorin
