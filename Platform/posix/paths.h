// Between the wide paths of the file calls and the system's. A name is any string of bytes here, so
// a byte that is not UTF-8 travels as the lone surrogate U+DC00 plus its value, and comes back.
#pragma once

#include <string>
#include <string_view>

#include "Platform/base.h"

namespace kestorin::posix {

std::string ToSystemPath(std::u16string_view path);
std::u16string ToWidePath(std::string_view path);
// Answers the length stored or, storing nothing, the room that the path needs with its NUL.
DWORD ReturnPath(std::string_view path, WCHAR* output, DWORD room);

}  // namespace kestorin::posix
