// The OLE VARIANTs in which the component's methods take their optional and typed arguments.
#pragma once

#include <optional>

#include "Component/foundation/buffer.h"
#include "Component/foundation/text.h"

namespace kestorin {

// None of these owns anything; TextVariant borrows its text.
VARIANT MissingVariant();
VARIANT TextVariant(const CComBSTR2& text);
VARIANT Int16Variant(int16_t value);
VARIANT Int32Variant(int32_t value);
VARIANT DateVariant(DATE value);

// A VARIANT that frees its value. That may be a private key, so a byte array is wiped first.
struct OwnedVariant : VARIANT {
  OwnedVariant() : VARIANT{} {}
  ~OwnedVariant();
  OwnedVariant(const OwnedVariant&) = delete;
  OwnedVariant& operator=(const OwnedVariant&) = delete;
};

// The system's calls would follow it.
bool IsNullReference(const VARIANT& value);

// The value, given directly or by reference; nothing when the VARIANT has another type.
std::optional<WideView> TextOf(const VARIANT& value);
std::optional<int32_t> IntegerOf(const VARIANT& value);
std::optional<DATE> DateOf(const VARIANT& value);
std::optional<Bytes> ByteArrayOf(const VARIANT& value);
// Also takes what the system can convert, such as the text "4".
std::optional<int32_t> ConvertToInteger(const VARIANT& value);

// Makes `value`, which is empty, a byte array; false when there is no memory for it.
[[nodiscard]] bool MakeByteArray(Bytes bytes, VARIANT& value);

// Append the value as a remote file holds it, or as an extended request does. They answer 0 or why
// its type will not do.
uint32_t EncodeForFile(const VARIANT& value, SecretBytes& bytes);
uint32_t EncodeForRequest(const VARIANT& value, SecretBytes& bytes);

}  // namespace kestorin
