// One remote file read and written at offsets, and extended requests. The file's handle belongs to
// the connection, so other operations may run while it is open.

#include "sftp/component.h"

namespace kestorin {
namespace {

constexpr uint32_t kMaxRawRead = 65'535;
constexpr int kEmptyRepliesAtEnd = 3;
constexpr size_t kRawWritesInFlight = 32;
constexpr uint32_t kExtendedOverhead = 9;  // The type, the id and the length of the name.

uint32_t OpenFlagsFor(uint32_t access) {
  uint32_t flags = 0;
  if (access & SFTP_OPEN_READ) flags |= SSH_FXF_READ;
  if (access & SFTP_OPEN_WRITE) flags |= SSH_FXF_WRITE;
  if (access & SFTP_OPEN_CREATE) flags |= SSH_FXF_CREAT;
  if (access & SFTP_OPEN_TRUNCATE) flags |= SSH_FXF_TRUNC;
  return flags != 0 ? flags : SSH_FXF_READ;
}

}  // namespace

uint32_t CqelSFTPCom::RemoteOpen(const CComBSTR2& path, uint32_t access) {
  if (rawHandle_ && state_ == STATE_CONNECTED) StartAfresh();
  if (const uint32_t failure = RemoteClose()) return failure;
  if (const uint32_t refusal = CheckIdle()) return refusal;
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->remotePath = path.ToUTF8();
  StartAfresh();
  return Run(operation, STATE_RAW_FILE, [this, access](SftpTransferContext& op) {
    SendOpen(op.remotePath, OpenFlagsFor(access));
  });
}

uint32_t CqelSFTPCom::RemoteClose() {
  if (!rawHandle_) return SFTP_OK;
  if (const uint32_t refusal = CheckIdle()) return refusal;
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->handle = std::exchange(rawHandle_, {});
  operation->abortable = true;
  return Run(operation, STATE_RAW_FILE, [this](SftpTransferContext& op) { SendClose(op); });
}

uint32_t CqelSFTPCom::CheckRawAccess(uint64_t offset, uint64_t length) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  if (!rawHandle_) return SetError(SFTP_ERR_NOT_OPEN);
  return length > UINT64_MAX - offset ? SFTP_ERR_INVALID_ARGUMENT : uint32_t{SFTP_OK};
}

uint32_t CqelSFTPCom::RemoteRead(uint64_t offset, uint8_t* destination, uint32_t length) {
  if (const uint32_t refusal = CheckRawAccess(offset, length)) return refusal;
  if (length == 0) return SFTP_OK;
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->raw = {.offset = offset, .remaining = length, .destination = destination};
  return Run(operation, STATE_RAW_FILE, [this](SftpTransferContext& op) { SendRawRead(op); });
}

void CqelSFTPCom::SendRawRead(SftpTransferContext& op) {
  SendRead(SftpRequestKind::kRawRead, *rawHandle_, op.raw.offset,
           std::min<size_t>(op.raw.remaining, kMaxRawRead));
}

void CqelSFTPCom::OnRawReadReply(SftpTransferContext& op, Reply& reply) {
  if (reply.status) return EndOperation(op);  // The end of the file.
  const Bytes data = AsBytes(reply.body.GetText());
  reply.CheckComplete();
  if (data.size() > reply.request.length) throw Outcome(SFTP_ERR_INVALID_REPLY);

  RawAccess& raw = op.raw;
  // Some servers mark the end of the file with empty data; those give it again when asked again.
  raw.emptyReplies = data.empty() ? raw.emptyReplies + 1 : 0;
  if (data.empty())
    return raw.emptyReplies < kEmptyRepliesAtEnd ? SendRawRead(op) : EndOperation(op);
  if (raw.destination) raw.destination = std::ranges::copy(data, raw.destination).out;
  raw.offset += data.size();
  raw.remaining -= data.size();
  Raise<&SftpEvents::RemoteData>(data.data(), static_cast<uint32_t>(data.size()));
  if (raw.remaining == 0) return EndOperation(op);
  if (IsRunning(op)) SendRawRead(op);
}

uint32_t CqelSFTPCom::RemoteWrite(Bytes data, uint64_t offset) {
  if (const uint32_t refusal = CheckRawAccess(offset, data.size())) return refusal;
  if (data.empty()) return SFTP_OK;
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->raw = {.offset = offset, .remaining = data.size(), .data = {data.begin(), data.end()}};
  return Run(operation, STATE_RAW_FILE, [this](SftpTransferContext& op) { SendRawWrites(op); });
}

uint32_t CqelSFTPCom::RemoteWriteVariant(const VARIANT& value, uint64_t offset) {
  SecretBytes data;
  if (const uint32_t refusal = EncodeForFile(value, data)) return SetError(refusal);
  return RemoteWrite(data, offset);
}

void CqelSFTPCom::SendRawWrites(SftpTransferContext& op) {
  RawAccess& raw = op.raw;
  while (raw.remaining > 0 && op.requests.Count() < kRawWritesInFlight) {
    const size_t count = std::min<size_t>(raw.remaining, kMaxChunk);
    SendWrite(SftpRequestKind::kRawWrite, *rawHandle_, raw.offset,
              Bytes(raw.data).last(raw.remaining).first(count));
    raw.offset += count;
    raw.remaining -= count;
  }
}

// After a refusal the WRITEs under way are waited for, so that the file is at rest at Done.
void CqelSFTPCom::OnRawWriteReply(SftpTransferContext& op, Reply& reply) {
  if (reply.status != SFTP_STATUS_OK) {
    SetServerStatus(*reply.status);
    op.raw = {.refused = true};
  }
  SendRawWrites(op);
  if (op.requests.Count() > 0) return;
  EndOperation(op, Outcome(op.raw.refused ? SFTP_ERR_SERVER : SFTP_OK));
}

uint32_t CqelSFTPCom::ExtendedCmd(const CComBSTR2& name, Bytes data) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  const std::string request(name.ToUTF8());
  if (kExtendedOverhead + request.size() + data.size() > kMaxRequest) {
    return SFTP_ERR_INVALID_ARGUMENT;
  }
  const Operation operation = std::make_shared<SftpTransferContext>();
  operation->raw.data.assign(data.begin(), data.end());
  return Run(operation, STATE_EXECUTING, [this, request](SftpTransferContext& op) {
    Buffer& fields = NewRequest(SSH_FXP_EXTENDED, {SftpRequestKind::kExtended});
    fields.PutCString(request);
    fields.Append(op.raw.data);
    socket_->SendSftpPacket();
  });
}

uint32_t CqelSFTPCom::ExtendedCmdVariant(const CComBSTR2& name, const VARIANT& value) {
  SecretBytes data;
  if (const uint32_t refusal = EncodeForRequest(value, data)) return SetError(refusal);
  return ExtendedCmd(name, data);
}

void CqelSFTPCom::OnExtendedReply(SftpTransferContext& op, Reply& reply) {
  if (!reply.status) Raise<&SftpEvents::ExtendedReply>(reply.body.Ptr(), reply.body.Length());
  EndOperation(op);
}

}  // namespace kestorin
