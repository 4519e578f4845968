// The one place where an operation begins, and the one where it ends.

#include <algorithm>

#include "sftp/component.h"

namespace kestorin {

uint32_t CqelSFTPCom::CheckIdle() {
  if (state_ < STATE_CONNECTED || !socket_) return SetError(SFTP_ERR_NOT_CONNECTED);
  // From inside the events of a re-exchange, no reply can arrive before the event returns.
  const bool wouldWaitForever =
      blocking_ && socket_->OnOwnThread() && socket_->IsHeld() && socket_->ExchangingKeys();
  if (state_ > STATE_CONNECTED || wouldWaitForever) return SetError(SFTP_ERR_BUSY);
  return SFTP_OK;
}

// A path that is not given stays as the property or the last operation left it.
Operation CqelSFTPCom::NewOperation(const VARIANT& remotePath, const VARIANT& localPath) {
  if (const auto text = TextOf(remotePath)) operationRemotePath_ = CComBSTR2(*text);
  if (const auto text = TextOf(localPath)) operationLocalPath_ = CComBSTR2(*text);
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->remotePath = operationRemotePath_.ToUTF8();
  operation->localPath = operationLocalPath_.View();
  return operation;
}

// Forgets an Abort that came too late for its operation, and the figures of the last transfer.
void CqelSFTPCom::StartAfresh() {
  if (!walk_) abort_ = false;  // Within a walk the flag is meant for the walk.
  meter_.Restart();
}

uint32_t CqelSFTPCom::Run(const Operation& operation, ConnectionState state,
                          std::function<void(SftpTransferContext&)> start) {
  if (operation->remotePath.size() > kMaxPath) return SFTP_ERR_INVALID_ARGUMENT;
  const std::shared_ptr<CProxySocket> socket = socket_;
  operation_ = operation;
  waitClock_.Start(GetTickCount64());
  lastError_ = SFTP_OK;
  SetState(state);

  if (IsRunning(*operation)) {
    operation->start = std::move(start);
    CallOnOwnThread(*socket);
  }
  if (operation->walkItem) return SFTP_OK;
  return WaitForCompletion(*socket, *operation);
}

// Both directions begin with a STAT of the remote path.
uint32_t CqelSFTPCom::RunTransfer(const Operation& operation, ConnectionState state,
                                  SftpRequestKind kind) {
  StartAfresh();
  operation->abortable = true;
  operation->preserveTimes = preserveFileTime_ && !operation->temporaryFile.Exists();
  operationLocalPath_ = CComBSTR2(WideView(operation->localPath));
  return Run(operation, state, [this, kind](SftpTransferContext& op) {
    SendPathRequest(SSH_FXP_STAT, kind, op.remotePath);
  });
}

// Sets a new operation or walk going. Only the connection's own thread may touch the socket.
void CqelSFTPCom::CallOnOwnThread(CProxySocket& socket) {
  if (!socket.OnOwnThread()) return socket.PostCallback(0, 0);
  try {
    OnPostedCallback();
  } catch (...) {
    socket.OnException();
  }
}

void CqelSFTPCom::OnPostedCallback() {
  const Operation operation = operation_;
  if (!operation || !operation->start) {
    waitClock_.Start(GetTickCount64());  // A walk's first request may come after a while.
    return WalkStep();
  }
  const Tick now = GetTickCount64();
  idleSeconds_ = 0;
  idleClock_.Start(now);
  waitClock_.Start(now);
  std::exchange(operation->start, nullptr)(*operation);
  socket_->FlushOutputQueue();
  socket_->ResumeInterruptedInput();
}

// Does nothing when an event has ended the operation already.
void CqelSFTPCom::EndOperation(SftpTransferContext& op, Outcome outcome) {
  if (!IsRunning(op)) return;
  if (op.handle) SendClose(op);  // Nobody waits for the answer.
  const Operation operation = std::exchange(operation_, nullptr);
  op.CloseLocalFile();
  op.outcome = std::move(outcome);
  SetErrorText(op.outcome);

  const bool inWalk = walk_ != nullptr;
  if (inWalk && !op.walkItem) walk_->Fail(op.outcome);
  // The events before Done may end the connection, whose Done must then come first.
  if (!inWalk) finishing_.push_back(operation);
  SetState(STATE_CONNECTED);
  if (op.announcement && IsFinishing(op)) FireListItem(*op.announcement);
  if (inWalk) {
    WalkStep();
  } else if (IsFinishing(op)) {
    std::erase(finishing_, operation);
    FireDone(op.outcome);
  }
  op.finished = true;
}

bool CqelSFTPCom::IsFinishing(const SftpTransferContext& op) const {
  return std::ranges::any_of(finishing_,
                             [&](const Operation& ended) { return ended.get() == &op; });
}

}  // namespace kestorin
