// The far end of the component's one connection. wire.cpp defines the socket calls of the platform
// over it, so that a run needs no network and the same input always takes the same course.
#pragma once

#include <string>

#include "Component/foundation/bytes.h"

namespace kestorin::fuzz::wire {

// These queue notifications, which the component sees at the next Pump.
void Deliver(Bytes bytes);
void Close();

// What the component has sent since the last call.
std::string TakeSent();
// The most that one read takes; 0 for no limit.
void LimitReads(size_t size);

// Runs the message loop until it is idle.
void Pump();
// Lets a second pass. Otherwise time stands still.
void Tick();

}  // namespace kestorin::fuzz::wire
