// The component's text value, an OLE BSTR, and conversions between UTF-16, UTF-8 and the ANSI code
// page. Running out of memory throws std::bad_alloc, which the exports turn into E_OUTOFMEMORY.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Component/foundation/bytes.h"
#include "Platform/ole.h"
#include "Platform/text.h"

namespace kestorin {

using WideString = std::basic_string<WCHAR>;
using WideView = std::basic_string_view<WCHAR>;

// For texts that are no secret and are put together piece by piece. In the ANSI code page a
// character that it lacks becomes the default character, "?" in most, and never a look-alike.
WideString Utf8ToWide(std::string_view text);
WideString AnsiToWide(std::string_view text);
std::string WideToUtf8(WideView text);
std::string WideToAnsi(WideView text);
// Nothing when the ANSI form, read back, would not be the same text.
std::optional<std::string> WideToExactAnsi(WideView text);
// Whether the bytes are well formed in the code page. In UTF-8 (RFC 3629 section 4) that shuts out
// a stray continuation byte, a sequence cut short, an overlong form, a surrogate and anything
// beyond U+10FFFF.
bool IsWellFormed(UINT codePage, std::string_view text);

// A new BSTR for the caller to free; null for a null text and on any failure.
BSTR AnsiToBSTR(const char* text);

// It may hold a password, so the text and its narrow copy are wiped before they are freed.
class CComBSTR2 {
 public:
  CComBSTR2() = default;
  explicit CComBSTR2(uint32_t length);
  explicit CComBSTR2(WideView text);
  explicit CComBSTR2(const WCHAR* textOrNull);
  explicit CComBSTR2(const char* ansiOrNull);
  CComBSTR2(const CComBSTR2& other);
  CComBSTR2(CComBSTR2&& other) noexcept;
  CComBSTR2& operator=(const CComBSTR2& other);
  CComBSTR2& operator=(CComBSTR2&& other) noexcept;
  ~CComBSTR2();

  static CComBSTR2 FromUTF8(std::string_view text);
  static CComBSTR2 FromAnsi(std::string_view text);

  BSTR Bstr() const { return text_; }  // Null is an empty text.
  WideView View() const;
  bool Empty() const { return View().empty(); }

  // The view is followed by a NUL and lasts until the next conversion or assignment.
  std::string_view ToAnsi() const;
  std::string_view ToUTF8() const;
  // Nothing when the text has no exact form in the ANSI code page: a secret is not sent altered.
  std::optional<std::string_view> ToExactAnsi() const;

 private:
  std::string_view ToNarrow(UINT codePage) const;

  BSTR text_ = nullptr;
  mutable SecretBytes narrow_;
};

}  // namespace kestorin
