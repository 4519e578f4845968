// The system's times as Windows has them.
#pragma once

#include <ctime>

#include "Platform/time.h"

namespace kestorin::posix {

// A time outside the range of a FILETIME becomes the nearest inside.
FILETIME ToFileTime(timespec time);
timespec ToTimespec(FILETIME time);

}  // namespace kestorin::posix
