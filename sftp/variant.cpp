/*
 * Builds OLE VARIANTs, reads typed values out of them and flattens them into bytes. The typed
 * readers share Read, which accepts a value held directly or by reference and answers nothing for
 * another type. Both encoders first follow VT_VARIANT references with Resolve, then try one reader
 * after another until one fits. EncodeForFile appends bare values, while EncodeForRequest widens
 * numbers to 32 bits, puts a length before text and descends into arrays of VARIANTs. When an
 * element is refused, the bytes of those before it stay appended.
 */
#include "sftp/variant.h"

#include <kestorin/sftp.h>

#include <algorithm>

namespace kestorin {
namespace {

// VARIANTs can refer to each other in a circle.
constexpr int kMaxNesting = 32;

VARIANT OfType(VARTYPE type) {
  VARIANT value{};
  value.vt = type;
  return value;
}

// Only the reference flag is removed; VT_ARRAY stays, so an array never passes for its element
// type.
VARTYPE BaseType(const VARIANT& value) { return value.vt & ~VT_BYREF; }
bool ByReference(const VARIANT& value) { return (value.vt & VT_BYREF) != 0; }

// `direct` refers to a member of the VARIANT's union and is read only after the type has matched.
// A null reference gives nothing, like a wrong type.
template <typename T>
std::optional<T> Read(const VARIANT& value, VARTYPE type, const T& direct) {
  if (value.vt == type) return direct;
  if (value.vt == (type | VT_BYREF) && value.byref) return *static_cast<const T*>(value.byref);
  return std::nullopt;
}

std::optional<int32_t> NumberOf(const VARIANT& value) {
  if (const auto byte = Read(value, VT_UI1, value.bVal)) return *byte;
  // VARIANT_TRUE is -1, so a true flag becomes 0xFFFFFFFF in a request and the byte 0xFF in a
  // file.
  if (const auto flag = Read(value, VT_BOOL, value.boolVal)) return *flag;
  return IntegerOf(value);
}

// The first dimension of the array as it lies in memory.
Bytes BytesOf(const SAFEARRAY* array) {
  if (!array || array->cDims == 0) return {};
  return {static_cast<const uint8_t*>(array->pvData),
          size_t{array->rgsabound[0].cElements} * array->cbElements};
}

bool IsPlainArray(const VARIANT& value) {
  // The type must match exactly, so an array held by reference is not accepted.
  return std::ranges::any_of(std::initializer_list<int>{VT_I2, VT_I4, VT_BOOL, VT_UI1},
                             [&](int type) { return value.vt == (VT_ARRAY | type); });
}

// Follows VT_VARIANT references; null when they lead nowhere.
const VARIANT* Resolve(const VARIANT* value) {
  for (int depth = 0; value && BaseType(*value) == VT_VARIANT; ++depth) {
    // After 32 steps the pointer becomes null, which ends a circle the same way as a reference to
    // nothing.
    value = depth < kMaxNesting ? value->pvarVal : nullptr;
  }
  return value;
}

void Append(SecretBytes& bytes, Bytes more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

void AppendU32(SecretBytes& bytes, uint32_t number) {
  bytes.resize(bytes.size() + 4);
  StoreU32(&bytes[bytes.size() - 4], number);
}

uint32_t EncodeForRequest(const VARIANT& given, SecretBytes& bytes, int depth) {
  const VARIANT* value = Resolve(&given);
  // depth bounds the recursion through arrays, which Resolve does not count: an array may hold a
  // reference that leads back to itself.
  if (!value || depth > kMaxNesting) return SFTP_ERR_VARIANT_TYPE;
  if (const auto number = NumberOf(*value)) {
    AppendU32(bytes, *number);
  } else if (const auto text = TextOf(*value)) {
    const std::string ansi = WideToAnsi(*text);
    // The length is that of the ANSI bytes, not of the wide text. Plain arrays below get no length
    // at all.
    AppendU32(bytes, ansi.size());
    Append(bytes, AsBytes(ansi));
  } else if (IsPlainArray(*value)) {
    Append(bytes, BytesOf(value->parray));
  } else if (value->vt == (VT_ARRAY | VT_VARIANT)) {
    const Bytes raw = BytesOf(value->parray);
    for (const VARIANT& element :
         std::span(reinterpret_cast<const VARIANT*>(raw.data()), raw.size() / sizeof(VARIANT))) {
      if (const uint32_t code = EncodeForRequest(element, bytes, depth + 1)) return code;
    }
  } else {
    return SFTP_ERR_VARIANT_TYPE;
  }
  return SFTP_OK;
}

}  // namespace

VARIANT MissingVariant() { return OfType(VT_ERROR); }

VARIANT TextVariant(const CComBSTR2& text) {
  VARIANT value = OfType(VT_BSTR);
  // The string still belongs to `text`, so this VARIANT must not be cleared and must not outlive
  // it.
  value.bstrVal = text.Bstr();
  return value;
}

VARIANT Int16Variant(int16_t number) {
  VARIANT value = OfType(VT_I2);
  value.iVal = number;
  return value;
}

VARIANT Int32Variant(int32_t number) {
  VARIANT value = OfType(VT_I4);
  value.lVal = number;
  return value;
}

VARIANT DateVariant(DATE date) {
  VARIANT value = OfType(VT_DATE);
  value.date = date;
  return value;
}

OwnedVariant::~OwnedVariant() {
  // Wiping has to come first, because VariantClear gives the memory back.
  if (vt == (VT_ARRAY | VT_UI1) && parray) Wipe(parray->pvData, BytesOf(parray).size());
  VariantClear(this);
}

bool IsNullReference(const VARIANT& value) { return ByReference(value) && !value.byref; }

std::optional<WideView> TextOf(const VARIANT& value) {
  const std::optional<BSTR> text = Read(value, VT_BSTR, value.bstrVal);
  if (!text) return std::nullopt;
  // The length comes from the BSTR itself, so embedded NULs are kept, and a null BSTR gives an
  // empty view. The view is valid only as long as the string.
  return WideView(*text, SysStringLen(*text));
}

std::optional<int32_t> IntegerOf(const VARIANT& value) {
  if (const auto number = Read(value, VT_I2, value.iVal)) return *number;
  return Read(value, VT_I4, value.lVal);
}

std::optional<DATE> DateOf(const VARIANT& value) { return Read(value, VT_DATE, value.date); }

std::optional<int32_t> ConvertToInteger(const VARIANT& value) {
  OwnedVariant converted;
  // The null reference must be ruled out before the system's conversion is called.
  if (IsNullReference(value) ||
      FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), 0, VT_I4))) {
    return std::nullopt;
  }
  return converted.lVal;
}

std::optional<Bytes> ByteArrayOf(const VARIANT& value) {
  const std::optional<SAFEARRAY*> array = Read(value, VT_ARRAY | VT_UI1, value.parray);
  if (!array) return std::nullopt;
  // A null array still has the right type and gives empty bytes, not nothing. The result is a view
  // of the array's own memory.
  return BytesOf(*array);
}

bool MakeByteArray(Bytes bytes, VARIANT& value) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, bytes.size());
  if (!array) return false;
  std::ranges::copy(bytes, static_cast<uint8_t*>(array->pvData));
  // `value` changes only after the allocation has succeeded, and from then on it owns the array.
  // What it held before is not freed.
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = array;
  return true;
}

uint32_t EncodeForFile(const VARIANT& given, SecretBytes& bytes) {
  const VARIANT* value = Resolve(&given);
  if (!value) return SFTP_ERR_VARIANT_TYPE;
  if (const auto text = TextOf(*value)) {
    Append(bytes, AsBytes(WideToAnsi(*text)));
  } else if (const auto number = NumberOf(*value); number && !ByReference(*value)) {
    const int size = value->vt == VT_I4 ? 4 : value->vt == VT_I2 ? 2 : 1;
    // Low byte first: a VT_I2 of 258 is appended as 2, then 1.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(*number >> 8 * i));
  } else if (IsPlainArray(*value)) {
    Append(bytes, BytesOf(value->parray));
  } else {
    return value->vt & VT_ARRAY ? SFTP_ERR_LOCAL_PATH : SFTP_ERR_VARIANT_TYPE;
  }
  return SFTP_OK;
}

uint32_t EncodeForRequest(const VARIANT& value, SecretBytes& bytes) {
  return EncodeForRequest(value, bytes, 0);
}

}  // namespace kestorin
