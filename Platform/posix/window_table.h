// Which queue serves a thread or a window.
#pragma once

#include "Platform/posix/message_queue.h"

namespace kestorin::posix {

// The calling thread's queue. It ends with the thread, and the thread's windows with it.
MessageQueue& ThreadQueue();
// Null when there is no such window. The answer lasts only while the system lock is held.
MessageQueue* QueueOf(HWND window);

}  // namespace kestorin::posix
