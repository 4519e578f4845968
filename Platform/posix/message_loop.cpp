// The calls of a message loop, which all work on the calling thread's queue.
#include "Platform/posix/window_table.h"

using namespace kestorin::posix;

BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last) {
  SystemLock lock = LockSystem();
  MessageQueue& queue = ThreadQueue();
  if (message == nullptr || (window != nullptr && QueueOf(window) != &queue)) return -1;
  *message = queue.Get(lock, {window, first, last});
  return message->message != WM_QUIT;
}

BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT flags) {
  if (message == nullptr) return FALSE;
  SystemLock lock = LockSystem();
  const auto found = ThreadQueue().Peek(lock, {window, first, last}, (flags & PM_REMOVE) != 0);
  if (found) *message = *found;
  return found.has_value();
}

BOOL WaitMessage() {
  SystemLock lock = LockSystem();
  return ThreadQueue().Wait(lock, MessageQueue::WaitFor::kNewMessage);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, void* const*, DWORD milliseconds, DWORD,
                                  DWORD flags) {
  using Clock = MessageQueue::Clock;
  if (count != 0) return WAIT_FAILED;
  const auto what = (flags & MWMO_INPUTAVAILABLE) != 0 ? MessageQueue::WaitFor::kAnyMessage
                                                       : MessageQueue::WaitFor::kNewMessage;
  const auto deadline = milliseconds == INFINITE
                            ? Clock::time_point::max()
                            : Clock::now() + std::chrono::milliseconds(milliseconds);
  SystemLock lock = LockSystem();
  return ThreadQueue().Wait(lock, what, deadline) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// Only keyboard messages are ever translated.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* message) {
  if (message == nullptr) return 0;
  const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(message->hwnd, GWLP_WNDPROC));
  if (procedure == nullptr) return 0;
  return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
  const SystemLock lock = LockSystem();
  ThreadQueue().PostQuit(exitCode);
}
