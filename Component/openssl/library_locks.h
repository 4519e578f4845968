// OpenSSL 1.0.2 guards its shared state (error queues, random generator, reference counts, engine
// tables) only with the locks that the application lends it through callbacks. Later versions lock
// by themselves and have none of these names.
#pragma once

#include "Platform/modules.h"

namespace kestorin {

// Lends the library our locks, where it asks for them and has none from the host yet.
void LendLocks(HMODULE library);
// Takes them back, before the library is released. No thread may be inside it.
void TakeBackLocks();

}  // namespace kestorin
