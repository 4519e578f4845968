// The commands that take a single request.

#include "sftp/component.h"

namespace kestorin {

uint32_t CqelSFTPCom::MakeDir(const VARIANT& path) { return Command(SSH_FXP_MKDIR, path); }
uint32_t CqelSFTPCom::RemoveDir(const VARIANT& path) { return Command(SSH_FXP_RMDIR, path); }
uint32_t CqelSFTPCom::DeleteFile(const VARIANT& path) { return Command(SSH_FXP_REMOVE, path); }
uint32_t CqelSFTPCom::RealPath(const VARIANT& path) { return Command(SSH_FXP_REALPATH, path); }

uint32_t CqelSFTPCom::Command(uint8_t type, const VARIANT& path) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartCommand(NewOperation(path), type);
}

uint32_t CqelSFTPCom::StartCommand(const Operation& operation, uint8_t type) {
  if (operation->remotePath.empty()) return SFTP_ERR_INVALID_ARGUMENT;
  const bool realPath = type == SSH_FXP_REALPATH;
  if (realPath) listItem_.clear();
  const SftpRequestKind kind = realPath                   ? SftpRequestKind::kRealPath
                               : type == SSH_FXP_READLINK ? SftpRequestKind::kReadLink
                                                          : SftpRequestKind::kCommand;
  return Run(operation, STATE_EXECUTING, [this, type, kind](SftpTransferContext& op) {
    if (type == SSH_FXP_MKDIR) return SendMkdir(op.remotePath);
    SendPathRequest(type, kind, op.remotePath);
  });
}

uint32_t CqelSFTPCom::Rename(const CComBSTR2& newPath, const VARIANT& oldPath) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  const std::string target(newPath.ToUTF8());
  if (target.size() > kMaxPath) return SFTP_ERR_INVALID_ARGUMENT;
  return Run(NewOperation(oldPath), STATE_EXECUTING,
             [this, target](SftpTransferContext& op) { SendRename(op.remotePath, target); });
}

// An answer without a name leaves the path as it was asked.
void CqelSFTPCom::OnRealPathReply(SftpTransferContext& op, Reply& reply) {
  const std::string answer(reply.body.GetInt() > 0 ? reply.body.GetText() : op.remotePath);
  reply.CheckComplete();
  op.remotePath = answer;
  if (!op.walkItem) {
    listItem_ = Utf8ToWide(op.remotePath);
    op.announcement = listItem_;
  }
  EndOperation(op);
}

// Only the walk asks, and for it a failure is an answer too: whatever is no link has no target.
// With `open`, the OPENDIR of the same path goes along, so that a directory costs no round trip
// more than its listing; the walk reads it only once READLINK has shown it to be no link.
uint32_t CqelSFTPCom::StartInspection(const Operation& operation, bool open) {
  return Run(operation, STATE_EXECUTING, [this, open](SftpTransferContext& op) {
    SendPathRequest(SSH_FXP_READLINK, SftpRequestKind::kReadLink, op.remotePath);
    if (open) SendPathRequest(SSH_FXP_OPENDIR, SftpRequestKind::kOpenDirAlongside, op.remotePath);
  });
}

void CqelSFTPCom::OnReadLinkReply(SftpTransferContext& op, Reply& reply) {
  if (reply.status) {
    op.linkStatus = *reply.status;
    return EndInspection(op);
  }
  const uint32_t count = reply.body.GetInt();
  const std::string target(reply.body.GetText());
  reply.CheckComplete();
  if (count == 0)
    throw Outcome(SFTP_ERR_INVALID_REPLY, "Server returned invalid response to FXP_READLINK");
  op.linkTarget = target;
  EndInspection(op);
}

// A refusal is kept for the listing, which reports it once the directory has been shown.
void CqelSFTPCom::OnOpenedAlongside(SftpTransferContext& op, Reply& reply) {
  if (reply.status) op.openStatus = reply.status;
  EndInspection(op);
}

// The walk takes over the handle, and closes it unless it lists the directory.
void CqelSFTPCom::EndInspection(SftpTransferContext& op) {
  if (op.requests.Count() != 0) return;
  if (walk_ && op.walkItem && (op.handle || op.openStatus)) {
    walk_->held = {op.remotePath, std::exchange(op.handle, {}), op.openStatus};
  }
  EndOperation(op);
}

}  // namespace kestorin
