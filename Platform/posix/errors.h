// How the stand-in reports a failure of the system.
#pragma once

#include "Platform/base.h"

namespace kestorin::posix {

// Both set the thread's last error and answer FALSE.
BOOL Fail(DWORD code);
BOOL FailWithErrno();

}  // namespace kestorin::posix
