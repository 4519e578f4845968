// The texts of the result codes, which <kestorin/sftp.h> names.
#pragma once

#include <kestorin/sftp.h>

#include <cstdint>
#include <string>

namespace kestorin {

// The code's row in ErrorTable; null when it has none.
const char* LookupErrorText(uint32_t code);
// The table's text, else the system's message, else a fixed text; in the ANSI code page.
std::string DescribeError(uint32_t code);

}  // namespace kestorin
