// VARIANT and SAFEARRAY, which own one another.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Platform/ole.h"

namespace {

constexpr double kCurrencyScale = 10'000;

// The size of a value in an array or behind a reference; 0 for a type that cannot be there.
size_t SizeOf(VARTYPE type) {
  if (type & VT_ARRAY) return SizeOf(type & ~VT_ARRAY) ? sizeof(SAFEARRAY*) : 0;
  switch (type) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      return 0;
  }
}

bool IsValid(VARTYPE type) {
  return type == VT_EMPTY || type == VT_NULL ||
         (type != VT_VARIANT && SizeOf(type & ~VT_BYREF) != 0);
}

bool OwnsArray(const VARIANT& value) { return (value.vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY; }

// The array's elements when they are of the kind that the feature flag names, else none.
template <typename Element>
std::span<Element> Elements(const SAFEARRAY& array, USHORT feature) {
  if (!(array.fFeatures & feature)) return {};
  return {static_cast<Element*>(array.pvData), array.rgsabound[0].cElements};
}

// The descriptor and the zeroed elements share one block.
SAFEARRAY* NewArray(USHORT features, ULONG elementSize, SAFEARRAYBOUND bound) {
  auto* array = static_cast<SAFEARRAY*>(
      std::calloc(1, sizeof(SAFEARRAY) + size_t{elementSize} * bound.cElements));
  if (array) *array = {1, features, elementSize, 0, array + 1, {bound}};
  return array;
}

HRESULT CopyText(BSTR source, BSTR& copy) {
  if (!source) return S_OK;
  copy = SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
  return copy ? S_OK : E_OUTOFMEMORY;
}

HRESULT CopyElements(const SAFEARRAY& source, SAFEARRAY& copy) {
  const size_t count = source.rgsabound[0].cElements;
  if (!(source.fFeatures & (FADF_BSTR | FADF_VARIANT))) {
    std::copy_n(static_cast<const BYTE*>(source.pvData), count * source.cbElements,
                static_cast<BYTE*>(copy.pvData));
    return S_OK;
  }
  HRESULT result = S_OK;
  for (size_t i = 0; i < count && SUCCEEDED(result); ++i) {
    result = source.fFeatures & FADF_BSTR ? CopyText(static_cast<BSTR*>(source.pvData)[i],
                                                     static_cast<BSTR*>(copy.pvData)[i])
                                          : VariantCopy(static_cast<VARIANT*>(copy.pvData) + i,
                                                        static_cast<VARIANT*>(source.pvData) + i);
  }
  return result;
}

// After a failure too, the copy holds nothing of the source's and must be destroyed.
HRESULT CopyArray(const SAFEARRAY& source, SAFEARRAY*& copy) {
  copy = nullptr;
  if (source.cDims != 1) return E_INVALIDARG;
  copy = NewArray(source.fFeatures, source.cbElements, source.rgsabound[0]);
  return copy ? CopyElements(source, *copy) : E_OUTOFMEMORY;
}

// What the value refers to, as a value that owns nothing.
HRESULT Dereference(const VARIANT& source, VARIANT& borrowed) {
  constexpr VARTYPE kVariantReference = VT_BYREF | VT_VARIANT;
  if (!IsValid(source.vt)) return DISP_E_BADVARTYPE;
  borrowed = source;
  if (!(source.vt & VT_BYREF)) return S_OK;
  if (!source.byref) return E_INVALIDARG;
  if (source.vt == kVariantReference) {
    if (source.pvarVal->vt == kVariantReference) return E_INVALIDARG;
    return Dereference(*source.pvarVal, borrowed);
  }
  borrowed.vt = source.vt & ~VT_BYREF;
  std::memcpy(&borrowed.llVal, source.byref, SizeOf(borrowed.vt));
  return S_OK;
}

// A decimal number with optional sign, fraction and exponent, between optional blanks.
std::optional<double> ParseNumber(std::u16string_view wide) {
  std::string text;
  for (const char16_t unit : wide) text += unit < 0x80 ? static_cast<char>(unit) : '?';
  text.erase(text.find_last_not_of(" \t") + 1);
  text.erase(0, text.find_first_not_of(" \t"));
  if (text.starts_with('+')) text.erase(0, 1);
  double number = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || rest != end || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<double> ToNumber(const VARIANT& value) {
  switch (value.vt) {
    case VT_EMPTY:
      return 0;
    case VT_I1:
      return static_cast<signed char>(value.cVal);
    case VT_UI1:
      return value.bVal;
    case VT_I2:
      return value.iVal;
    case VT_UI2:
      return value.uiVal;
    case VT_BOOL:
      return value.boolVal;
    case VT_INT:
    case VT_UINT:
    case VT_UI4:
      return value.lVal;  // Between integers of one size the bits are kept.
    case VT_I8:
      return static_cast<double>(value.llVal);
    case VT_UI8:
      return static_cast<double>(value.ullVal);
    case VT_R4:
      return value.fltVal;
    case VT_R8:
      return value.dblVal;
    case VT_DATE:
      return value.date;
    case VT_CY:
      return static_cast<double>(value.cyVal.int64) / kCurrencyScale;
    case VT_BSTR:
      return ParseNumber({value.bstrVal, SysStringLen(value.bstrVal)});
    default:
      return std::nullopt;
  }
}

}  // namespace

void VariantInit(VARIANT* value) { *value = {}; }

HRESULT VariantClear(VARIANT* value) {
  if (!value) return E_INVALIDARG;
  if (!IsValid(value->vt)) return DISP_E_BADVARTYPE;
  if (OwnsArray(*value)) {
    if (const HRESULT result = SafeArrayDestroy(value->parray); FAILED(result)) return result;
  }
  if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
  value->vt = VT_EMPTY;
  return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (!IsValid(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  HRESULT result = S_OK;
  if (source->vt == VT_BSTR) result = CopyText(source->bstrVal, copy.bstrVal);
  if (OwnsArray(*source) && source->parray) result = CopyArray(*source->parray, copy.parray);
  if (SUCCEEDED(result)) result = VariantClear(destination);
  if (SUCCEEDED(result)) {
    *destination = copy;
  } else {
    VariantClear(&copy);
  }
  return result;
}

HRESULT VariantCopyInd(VARIANT* destination, const VARIANT* source) {
  if (!source) return E_INVALIDARG;
  VARIANT borrowed;
  const HRESULT result = Dereference(*source, borrowed);
  return FAILED(result) ? result : VariantCopy(destination, &borrowed);
}

HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT, VARTYPE type) {
  if (!source) return E_INVALIDARG;
  VARIANT borrowed;
  if (const HRESULT result = Dereference(*source, borrowed); FAILED(result)) return result;
  if (borrowed.vt == type) return VariantCopy(destination, &borrowed);

  const auto number = ToNumber(borrowed);
  if (!number || type != VT_I4) return DISP_E_TYPEMISMATCH;
  const double rounded = std::nearbyint(*number);  // A half goes to the even neighbour.
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) return DISP_E_OVERFLOW;
  VARIANT converted{};
  converted.vt = VT_I4;
  converted.lVal = static_cast<LONG>(rounded);
  return VariantCopy(destination, &converted);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
  const size_t size = SizeOf(type);
  if (size == 0 || type & VT_ARRAY) return nullptr;
  const USHORT features = type == VT_BSTR ? FADF_BSTR : type == VT_VARIANT ? FADF_VARIANT : 0;
  return NewArray(features, static_cast<ULONG>(size), {count, lowerBound});
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
  if (!array || !data) return E_INVALIDARG;
  ++array->cLocks;
  *data = array->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
  if (!array) return E_INVALIDARG;
  if (array->cLocks == 0) return E_UNEXPECTED;
  --array->cLocks;
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (array->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  for (const BSTR text : Elements<BSTR>(*array, FADF_BSTR)) SysFreeString(text);
  for (VARIANT& value : Elements<VARIANT>(*array, FADF_VARIANT)) VariantClear(&value);
  std::free(array);
  return S_OK;
}
