// Base64 of RFC 4648 section 4, for proxy headers and key files.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "Component/foundation/bytes.h"

namespace kestorin {

// Characters written, not counting the NUL after them, or -1 when the destination is too small.
int Base64Encode(Bytes source, std::span<char> destination);
// With CR LF after every 70 characters.
SecretBytes Base64EncodeLines(Bytes source);
// Bytes decoded, or -1. White space is skipped and padding is checked strictly. A last partial
// group needs one spare byte of output; a null output only validates and counts.
int Base64Decode(std::string_view text, MutableBytes output);

// The same, into storage of the right size.
SecretBytes Base64Encode(Bytes source);
std::optional<SecretBytes> Base64Decode(std::string_view text);

}  // namespace kestorin
