// The blocking wait: a method runs the thread's message loop itself until its work has ended.

#include "sftp/component.h"

namespace kestorin {
namespace {

// Another thread's connection sends this one no messages, so it looks now and then. On the
// connection's own thread only an Abort from elsewhere comes without a message.
constexpr DWORD kForeignWaitMs = 100;
constexpr DWORD kOwnWaitMs = 1000;
// A peer that never stops sending must not keep the timer from ticking.
constexpr int kMaxNotificationsPerPass = 256;

void AwaitMessage(TurnLock& turns, DWORD milliseconds) {
  const TurnLock::Pause pause(turns);
  MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

// A WM_QUIT is kept for the application's own loop.
bool DispatchOne(TurnLock& turns, UINT first, UINT last, std::optional<int>& quitCode) {
  const TurnLock::Pause pause(turns);
  MSG message;
  if (!PeekMessageA(&message, nullptr, first, last, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    quitCode = static_cast<int>(message.wParam);
  } else {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

}  // namespace

// Each pass serves the sockets first, then one timer tick or one other message.
void CqelSFTPCom::PumpMessages(CProxySocket& socket, const std::function<bool()>& finished) {
  const bool ownThread = socket.OnOwnThread();
  // A method called from the Connected event waits for the very notifications that it holds.
  if (ownThread) socket.ReleaseHold();

  std::optional<int> quitCode;
  while (!finished()) {
    if (!ownThread && socket.IsOrphaned()) OnSocketClose(WSAENOTSOCK);
    AwaitMessage(Turns(), ownThread ? kOwnWaitMs : kForeignWaitMs);
    for (int count = 0; count < kMaxNotificationsPerPass && !finished(); ++count) {
      if (!DispatchOne(Turns(), WM_SOCKET_EVENT, WM_SOCKET_READ, quitCode)) break;
    }
    if (!finished() && !DispatchOne(Turns(), WM_TIMER, WM_TIMER, quitCode)) {
      DispatchOne(Turns(), 0, 0, quitCode);
    }
  }
  if (quitCode) PostQuitMessage(*quitCode);
}

// An event that turns Blocking off ends the wait; the work goes on and ends with its Done.
uint32_t CqelSFTPCom::WaitForCompletion(CProxySocket& socket, const Completion& completion) {
  if (!blocking_) return SFTP_OK;
  PumpMessages(socket, [&] { return completion.finished || !blocking_; });
  if (!completion.finished || completion.outcome.code == SFTP_OK) return SFTP_OK;
  return SetErrorText(completion.outcome);
}

}  // namespace kestorin
