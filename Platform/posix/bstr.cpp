// OLE strings: one heap block with the size in bytes, the text, and a terminator.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "Platform/ole.h"

namespace {

using Size = uint32_t;

// One byte more than a wide NUL, so that a text of odd size ends in a whole one too.
constexpr size_t kTerminatorSize = sizeof(WCHAR) + 1;

BSTR Allocate(const void* contentOrNull, size_t size) {
  if (size > std::numeric_limits<Size>::max()) return nullptr;
  auto* block = static_cast<Size*>(std::calloc(1, sizeof(Size) + size + kTerminatorSize));
  if (!block) return nullptr;
  *block = static_cast<Size>(size);
  if (contentOrNull) std::memcpy(block + 1, contentOrNull, size);
  return reinterpret_cast<BSTR>(block + 1);
}

Size* BlockOf(BSTR text) { return reinterpret_cast<Size*>(text) - 1; }

}  // namespace

BSTR SysAllocString(const WCHAR* text) {
  return text ? Allocate(text, std::char_traits<WCHAR>::length(text) * sizeof(WCHAR)) : nullptr;
}

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
  return Allocate(text, length * sizeof(WCHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT size) { return Allocate(bytes, size); }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(WCHAR); }

UINT SysStringByteLen(BSTR text) { return text ? *BlockOf(text) : 0; }

void SysFreeString(BSTR text) {
  if (text) std::free(BlockOf(text));
}
