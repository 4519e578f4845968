// The builders of SFTP requests.

#include "sftp/component.h"

namespace kestorin {

Buffer& CqelSFTPCom::NewRequest(uint8_t type, Request request) {
  request.id = requestId_++;
  request.type = type;
  if (operation_) operation_->requests.Add(request);
  Buffer& fields = socket_->NewSftpPacket(type);
  fields.PutInt(request.id);
  return fields;
}

// Also serves the requests whose one field is a handle.
void CqelSFTPCom::SendPathRequest(uint8_t type, SftpRequestKind kind, std::string_view path) {
  NewRequest(type, {kind}).PutCString(path);
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendOpen(std::string_view path, uint32_t flags) {
  Buffer& fields = NewRequest(SSH_FXP_OPEN, {SftpRequestKind::kOpen});
  fields.PutCString(path);
  fields.PutInt(flags);
  PutAttrs(fields, {});
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendClose(SftpTransferContext& op) {
  SendPathRequest(SSH_FXP_CLOSE, SftpRequestKind::kClose, *std::exchange(op.handle, {}));
}

void CqelSFTPCom::SendRead(SftpRequestKind kind, std::string_view handle, uint64_t offset,
                           uint32_t length) {
  Buffer& fields = NewRequest(SSH_FXP_READ, {kind, offset, length});
  fields.PutCString(handle);
  fields.PutInt64(offset);
  fields.PutInt(length);
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendWrite(SftpRequestKind kind, std::string_view handle, uint64_t offset,
                            Bytes data) {
  Buffer& fields = NewRequest(SSH_FXP_WRITE, {kind, offset, static_cast<uint32_t>(data.size())});
  fields.PutCString(handle);
  fields.PutInt64(offset);
  fields.PutString(data);
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendSetStat(SftpRequestKind kind, std::string_view path,
                              const FileAttributes& attributes) {
  Buffer& fields = NewRequest(SSH_FXP_SETSTAT, {kind});
  fields.PutCString(path);
  PutAttrs(fields, attributes);
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendMkdir(std::string_view path) {
  Buffer& fields = NewRequest(SSH_FXP_MKDIR, {SftpRequestKind::kCommand});
  fields.PutCString(path);
  PutAttrs(fields, {});
  socket_->SendSftpPacket();
}

void CqelSFTPCom::SendRename(std::string_view oldPath, std::string_view newPath) {
  Buffer& fields = NewRequest(SSH_FXP_RENAME, {SftpRequestKind::kCommand});
  fields.PutCString(oldPath);
  fields.PutCString(newPath);
  socket_->SendSftpPacket();
}

}  // namespace kestorin
