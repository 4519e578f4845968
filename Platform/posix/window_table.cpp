// Window classes, windows, and the calls that address a window.
#include "Platform/posix/window_table.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "Platform/posix/errors.h"

namespace kestorin::posix {
namespace {

constexpr UINT kShortestTimerPeriod = 10;

using ClassKey = std::pair<HINSTANCE, std::string>;

struct Window {
  ClassKey windowClass;
  MessageQueue* queue;
  DWORD thread;
  LONG_PTR procedure;
  LONG_PTR userData = 0;
};

struct WindowTable {
  std::map<ClassKey, WNDPROC> classes;
  std::map<HWND, Window> windows;
  UINT_PTR lastHandle = 0;  // Handles are never reused, so a stale one finds nothing.
};

// Never destroyed: the application may still close connections from its exit handlers.
WindowTable& Table() {
  static auto* table = new WindowTable;
  return *table;
}

Window* FindWindow(HWND handle) {
  const auto found = Table().windows.find(handle);
  return found == Table().windows.end() ? nullptr : &found->second;
}

LONG_PTR* FindSlot(HWND handle, int index) {
  Window* window = FindWindow(handle);
  if (window == nullptr) return nullptr;
  if (index == GWLP_WNDPROC) return &window->procedure;
  return index == GWLP_USERDATA ? &window->userData : nullptr;
}

void EndThread(void* threadQueue) {
  const SystemLock lock = LockSystem();
  const std::unique_ptr<MessageQueue> queue(static_cast<MessageQueue*>(threadQueue));
  std::erase_if(Table().windows,
                [&](const auto& entry) { return entry.second.queue == queue.get(); });
}

}  // namespace

// Not a thread_local, which would be gone before the exit handlers of the main thread run.
MessageQueue& ThreadQueue() {
  static const pthread_key_t key = [] {
    pthread_key_t created{};
    pthread_key_create(&created, EndThread);
    return created;
  }();
  auto* queue = static_cast<MessageQueue*>(pthread_getspecific(key));
  if (queue == nullptr) {
    queue = new MessageQueue;
    pthread_setspecific(key, queue);
  }
  return *queue;
}

MessageQueue* QueueOf(HWND window) {
  const Window* found = FindWindow(window);
  return found ? found->queue : nullptr;
}

}  // namespace kestorin::posix

using namespace kestorin::posix;

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  const SystemLock lock = LockSystem();
  const ClassKey key(windowClass->hInstance, windowClass->lpszClassName);
  return Table().classes.emplace(key, windowClass->lpfnWndProc).second;
}

BOOL UnregisterClassA(const char* className, HINSTANCE instance) {
  const SystemLock lock = LockSystem();
  const ClassKey key(instance, className);
  for (const auto& [handle, window] : Table().windows) {
    if (window.windowClass == key) return FALSE;
  }
  return Table().classes.erase(key) > 0;
}

HWND CreateWindowExA(DWORD, const char* className, const char*, DWORD, int, int, int, int, HWND,
                     void*, HINSTANCE instance, void*) {
  const SystemLock lock = LockSystem();
  MessageQueue& queue = ThreadQueue();
  const auto found = Table().classes.find({instance, className});
  if (found == Table().classes.end() || !queue.EnableWaking()) return nullptr;
  const auto handle = reinterpret_cast<HWND>(++Table().lastHandle);
  Table().windows.emplace(handle, Window{found->first, &queue, GetCurrentThreadId(),
                                         reinterpret_cast<LONG_PTR>(found->second)});
  return handle;
}

BOOL DestroyWindow(HWND window) {
  const SystemLock lock = LockSystem();
  MessageQueue& queue = ThreadQueue();
  if (QueueOf(window) != &queue) return FALSE;
  queue.ForgetWindow(window);
  Table().windows.erase(window);
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  const SystemLock lock = LockSystem();
  const Window* found = FindWindow(window);
  if (found == nullptr) return 0;
  if (processId != nullptr) *processId = getpid();
  return found->thread;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  const SystemLock lock = LockSystem();
  const LONG_PTR* slot = FindSlot(window, index);
  return slot ? *slot : 0;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  const SystemLock lock = LockSystem();
  LONG_PTR* slot = FindSlot(window, index);
  return slot ? std::exchange(*slot, value) : 0;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const SystemLock lock = LockSystem();
  MessageQueue* queue = QueueOf(window);
  if (queue == nullptr) return FALSE;
  queue->Post({window, message, wParam, lParam});
  return TRUE;
}

// As on Windows, only the thread that owns the window may start or stop its timers.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, std::nullptr_t) {
  const SystemLock lock = LockSystem();
  MessageQueue* queue = QueueOf(window);
  if (queue != &ThreadQueue()) return Fail(queue ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
  queue->SetTimer(window, id,
                  std::chrono::milliseconds(std::max(milliseconds, kShortestTimerPeriod)));
  return std::max<UINT_PTR>(id, 1);
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  const SystemLock lock = LockSystem();
  MessageQueue* queue = QueueOf(window);
  if (queue != &ThreadQueue()) return Fail(queue ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
  return queue->KillTimer(window, id);
}
