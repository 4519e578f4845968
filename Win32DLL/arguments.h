// What the exports have in common: the guard around every call, and the conversions between C
// arguments and the component's types.
#pragma once

#include <functional>
#include <new>
#include <type_traits>

#include "sftp/component.h"

namespace kestorin {

// Thrown while an argument is converted, which is before the component does anything with it.
struct MalformedArgument {};

// Calls `method`, a member function or a function of the component, with the arguments. The
// reference taken here outlives a Sftp_Destroy from inside an event, and no exception gets out.
template <typename Method, typename... Arguments>
uint32_t Call(SftpHandle handle, Method method, Arguments... arguments) noexcept {
  if (!handle) return SFTP_ERR_NULL_HANDLE;
  try {
    const auto component = static_cast<CqelSFTPCom*>(handle)->shared_from_this();
    const std::lock_guard turn(component->Turns());
    if constexpr (std::is_void_v<std::invoke_result_t<Method, CqelSFTPCom&, Arguments...>>) {
      std::invoke(method, *component, arguments...);
      return SFTP_OK;
    } else {
      return std::invoke(method, *component, arguments...);
    }
  } catch (const MalformedArgument&) {
    return SFTP_ERR_INVALID_ARGUMENT;
  } catch (const std::bad_alloc&) {
    return SFTP_ERR_OUT_OF_MEMORY;
  } catch (...) {
    return SFTP_ERR_FAIL;
  }
}

// The answer to a pointer that must not be null; a null handle still comes first.
inline uint32_t InvalidArgument(SftpHandle handle) {
  return handle ? SFTP_ERR_INVALID_ARGUMENT : SFTP_ERR_NULL_HANDLE;
}

// A text argument. It is converted only when the component takes it, which is inside Call's guard,
// and as a VARIANT it lives as long as this object.
class Text {
 public:
  using Conversion = CComBSTR2 (*)(std::string_view);

  Text(const char* textOrNull, Conversion convert)
      : narrow_(textOrNull ? textOrNull : ""), convert_(convert) {}

  operator const CComBSTR2&() { return wide_ = convert_(narrow_); }
  operator VARIANT() { return TextVariant(*this); }

 private:
  const char* narrow_;
  Conversion convert_;
  CComBSTR2 wide_;
};

// Text that is not UTF-8 is refused rather than altered, so that it never names another file or
// sends another password.
inline CComBSTR2 StrictUtf8(std::string_view text) {
  if (!IsWellFormed(CP_UTF8, text)) throw MalformedArgument();
  return CComBSTR2::FromUTF8(text);
}

// Where the ANSI code page is UTF-8, as on Linux, ANSI text is held to the same rule.
inline CComBSTR2 StrictAnsi(std::string_view text) {
  if (GetACP() == CP_UTF8 && !IsWellFormed(CP_UTF8, text)) throw MalformedArgument();
  return CComBSTR2::FromAnsi(text);
}

inline Text Utf8(const char* text) { return {text, StrictUtf8}; }
inline Text Ansi(const char* text) { return {text, StrictAnsi}; }

// `size` is the room on the way in, and the size of the bytes on the way out.
inline uint32_t CopyOut(Bytes bytes, void* bufferOrNull, int& size) {
  const int room = std::exchange(size, static_cast<int>(bytes.size()));
  if (room < size) return SFTP_ERR_BUFFER_TOO_SMALL;
  if (bufferOrNull) std::ranges::copy(bytes, static_cast<uint8_t*>(bufferOrNull));
  return SFTP_OK;
}

template <typename Getter>
uint32_t GetText(SftpHandle handle, Getter getter, char* buffer, int* size) noexcept {
  if (!size) return InvalidArgument(handle);
  return Call(handle, [=](CqelSFTPCom& component) -> uint32_t {
    const CComBSTR2 value = std::invoke(getter, component);
    const std::string_view text = value.ToUTF8();
    if (!text.empty()) return CopyOut(AsBytes({text.data(), text.size() + 1}), buffer, *size);
    if (buffer && *size > 0) *buffer = '\0';
    *size = 0;
    return SFTP_OK;
  });
}

template <typename Getter, typename Number>
uint32_t GetNumber(SftpHandle handle, Getter getter, Number* value) noexcept {
  if (!value) return InvalidArgument(handle);
  return Call(handle, [=](CqelSFTPCom& component) { *value = std::invoke(getter, component); });
}

}  // namespace kestorin
