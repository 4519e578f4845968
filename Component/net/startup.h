// The library's one reference to Winsock, taken on first use because the entry point of a DLL may
// not start it.
#pragma once

namespace kestorin {

void StartWinsock();
// Gives the reference back, if one was taken.
void StopWinsock();

}  // namespace kestorin
