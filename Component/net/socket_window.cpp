// The hidden window of a socket: its life, its timers, and the way of a message to its handler.
#include <mutex>

#include "Component/net/startup.h"
#include "Component/net/win_socket.h"
#include "Platform/modules.h"

namespace kestorin {
namespace {

constexpr char kWindowClass[] = "CqelWinSocketWindowClass";
constexpr char kWindowTitle[] = "CqelWinSocketWindow";

// Keeps another thread from freeing a socket between the window procedure's reading its address
// and taking a reference.
std::mutex attachmentLock;

CqelWinSocket* AttachedSocket(HWND window) {
  return reinterpret_cast<CqelWinSocket*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

std::shared_ptr<CqelWinSocket> ShareAttachedSocket(HWND window) {
  std::lock_guard lock(attachmentLock);
  CqelWinSocket* socket = AttachedSocket(window);
  return socket ? socket->weak_from_this().lock() : nullptr;
}

void Attach(HWND window, CqelWinSocket* socket, WNDPROC procedure) {
  std::lock_guard lock(attachmentLock);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(socket));
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

bool IsOwnWindow(HWND window) {
  return GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

// The class has the system's procedure and each window is given ours. So a window or class that
// outlasts the library, on a thread that no longer pumps, never points into unloaded code.
void RegisterWindowClass() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = ModuleInstance();
  windowClass.lpszClassName = kWindowClass;
  // Under Wine, the loser of a race is told that the class exists before it can be used.
  std::lock_guard lock(ProcessLock());
  RegisterClassA(&windowClass);  // Fails, harmlessly, for every socket but the first.
}

}  // namespace

void CqelWinSocket::CreateSocketWindow() {
  RegisterWindowClass();
  window_ = CreateWindowExA(0, kWindowClass, kWindowTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            ModuleInstance(), nullptr);
  if (window_ != nullptr) Attach(window_, this, WindowProc);
}

void CqelWinSocket::DestroySocketWindow() {
  const HWND window = window_.exchange(nullptr);
  // A window ends with its thread, and its handle may be someone else's by now.
  if (window == nullptr || AttachedSocket(window) != this) return;
  Attach(window, nullptr, DefWindowProcA);
  if (IsOwnWindow(window)) {
    DestroyWindow(window);
  } else {
    PostMessageA(window, WM_CLOSE, 0, 0);  // Only its own thread may destroy a window.
  }
}

void CqelWinSocket::CleanupWinsock() {
  UnregisterClassA(kWindowClass, ModuleInstance());
  StopWinsock();
}

bool CqelWinSocket::OnOwnThread() const { return IsOwnWindow(window_); }

bool CqelWinSocket::IsOrphaned() const {
  return GetWindowThreadProcessId(window_, nullptr) == 0 && open_;
}

void CqelWinSocket::SetTimer(uint32_t seconds, uint32_t id) { StartTimer(id, seconds * 1000); }

// Given no window, the system would make a timer for the thread, and likewise post to the thread.
void CqelWinSocket::StartTimer(uint32_t id, uint32_t milliseconds) {
  if (const HWND window = window_) ::SetTimer(window, id, milliseconds, nullptr);
}

void CqelWinSocket::KillTimer(uint32_t id) {
  if (const HWND window = window_) ::KillTimer(window, id);
  if (OnOwnThread()) held_.Forget({WM_TIMER, id, 0});
}

bool CqelWinSocket::Post(UINT id, WPARAM wParam, LPARAM lParam) {
  const HWND window = window_;
  return window != nullptr && PostMessageA(window, id, wParam, lParam);
}

void CqelWinSocket::PostEvent(int event, uint32_t error) {
  Post(WM_SOCKET_EVENT, 0, WSAMAKESELECTREPLY(event, error));
}

void CqelWinSocket::PostCallback(WPARAM wParam, LPARAM lParam) {
  Post(WM_SOCKET_CALLBACK, wParam, lParam);
}

LRESULT CALLBACK CqelWinSocket::WindowProc(HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
  const bool ours = id == WM_TIMER || (id >= WM_SOCKET_EVENT && id <= WM_SOCKET_CALLBACK);
  const std::shared_ptr<CqelWinSocket> socket = ours ? ShareAttachedSocket(window) : nullptr;
  if (!socket) return DefWindowProcA(window, id, wParam, lParam);
  // A notification's WPARAM only names the socket; without it, equal notifications compare equal.
  socket->DispatchSafely({id, id == WM_SOCKET_EVENT ? 0 : wParam, lParam});
  return id == WM_SOCKET_READ ? 0 : 1;
}

void CqelWinSocket::DispatchSafely(const SocketMessage& message) noexcept {
  try {
    Dispatch(message);
  } catch (...) {
    try {
      OnException();
    } catch (...) {
      CqelWinSocket::Close();
    }
  }
}

void CqelWinSocket::Dispatch(const SocketMessage& message) {
  switch (message.id) {
    case WM_SOCKET_READ:
      return OnReceive(0);
    case WM_SOCKET_CALLBACK:
      return OnMessage(message.wParam, message.lParam);
    case WM_SOCKET_RELEASE:
      if (const std::optional<SocketMessage> oldest = held_.Take()) {
        ScheduleRelease();  // Beforehand, since the handler may pump and wait for the next one.
        Deliver(*oldest);
      }
      return;
    default:
      if (!held_.Defer(message)) Deliver(message);
  }
}

void CqelWinSocket::Deliver(const SocketMessage& message) {
  if (message.id == WM_SOCKET_EVENT) {
    HandleEvent(WSAGETSELECTEVENT(message.lParam), WSAGETSELECTERROR(message.lParam));
  } else if (message.wParam == THROTTLE_TIMER_ID) {
    HandleThrottleTick();
  } else {
    OnTimer(static_cast<uint32_t>(message.wParam));
  }
}

void CqelWinSocket::ScheduleRelease() {
  if (held_.Releasable()) Post(WM_SOCKET_RELEASE, 0, 0);
}

bool CqelWinSocket::IsHeld() const { return held_.Held(); }

void CqelWinSocket::ReleaseHold() {
  held_.EndAll();
  ScheduleRelease();
}

CqelWinSocket::Hold::Hold(std::shared_ptr<CqelWinSocket> socketOrNull)
    : socket_(std::move(socketOrNull)) {
  if (socket_) ticket_ = socket_->held_.Begin();
}

CqelWinSocket::Hold::~Hold() {
  if (!socket_) return;
  socket_->held_.End(ticket_);
  socket_->ScheduleRelease();
}

}  // namespace kestorin
