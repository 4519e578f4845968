// The reply dispatcher: what each kind of request accepts as its answer, and who handles it.

#include <string_view>
#include <utility>

#include "sftp/component.h"

namespace kestorin {
namespace {

constexpr size_t kMaxHandle = 256;

constexpr const char* kStatusTexts[] = {
    "OK",
    "End of file",
    "No such file or folder",
    "Permission denied",
    "General failure",
    "Bad message",
    "No connection",
    "Connection lost",
    "Operation unsupported",
};

// The requests that a failure may name, by their message types.
constexpr std::pair<uint8_t, std::string_view> kRequestNames[] = {
    {SSH_FXP_OPEN, "FXP_OPEN"},         {SSH_FXP_CLOSE, "FXP_CLOSE"},
    {SSH_FXP_READ, "FXP_READ"},         {SSH_FXP_WRITE, "FXP_WRITE"},
    {SSH_FXP_LSTAT, "FXP_LSTAT"},       {SSH_FXP_SETSTAT, "FXP_SETSTAT"},
    {SSH_FXP_OPENDIR, "FXP_OPENDIR"},   {SSH_FXP_READDIR, "FXP_READDIR"},
    {SSH_FXP_REMOVE, "FXP_REMOVE"},     {SSH_FXP_MKDIR, "FXP_MKDIR"},
    {SSH_FXP_RMDIR, "FXP_RMDIR"},       {SSH_FXP_REALPATH, "FXP_REALPATH"},
    {SSH_FXP_STAT, "FXP_STAT"},         {SSH_FXP_RENAME, "FXP_RENAME"},
    {SSH_FXP_READLINK, "FXP_READLINK"}, {SSH_FXP_EXTENDED, "FXP_EXTENDED"},
};

std::string_view RequestName(uint8_t type) {
  for (const auto& [known, name] : kRequestNames) {
    if (known == type) return name;
  }
  return {};
}

// The text of 30017 in the table names READ; other requests must not be reported as that.
Outcome InvalidReplyTo(std::string_view request) {
  if (request.empty()) {
    return Outcome(SFTP_ERR_INVALID_REPLY, "Server returned an invalid response");
  }
  return {SFTP_ERR_INVALID_REPLY, "Server returned invalid response to " + std::string(request)};
}

constexpr uint8_t kAnyType = 0;
constexpr uint32_t kAnyStatus = UINT32_MAX;
constexpr uint32_t kOk = 1u << SFTP_STATUS_OK;
constexpr uint32_t kEnd = 1u << SFTP_STATUS_END_OF_FILE;

}  // namespace

struct CqelSFTPCom::ReplyRule {
  void (CqelSFTPCom::*handler)(SftpTransferContext&, Reply&);
  uint8_t type;       // The type that the handler takes besides STATUS.
  uint32_t statuses;  // A bit for each status that it takes; any other failure is a refusal.
  // How any other reply ends the operation; by default, naming the request that was sent.
  const char* wrongReplyTo = nullptr;
  uint32_t wrongReplyCode = SFTP_ERR_INVALID_REPLY;
  uint8_t otherType = kAnyType;  // A second type that the handler takes, if any.

  bool TakesType(uint8_t given) const {
    return type == kAnyType || type == given || (otherType != kAnyType && otherType == given);
  }
  bool TakesStatus(uint32_t status) const {
    return statuses == kAnyStatus || (status < 32 && (statuses >> status & 1));
  }
  Outcome WrongReply(const Request& request) const {
    if (wrongReplyCode != SFTP_ERR_INVALID_REPLY) return Outcome(wrongReplyCode);
    return InvalidReplyTo(wrongReplyTo ? wrongReplyTo : RequestName(request.type));
  }
};

CqelSFTPCom::ReplyRule CqelSFTPCom::RuleFor(SftpRequestKind kind) {
  using enum SftpRequestKind;
  using C = CqelSFTPCom;
  // clang-format off
  switch (kind) {
    case kStatSource: return {&C::OnSourceStat,      SSH_FXP_ATTRS,  0, "FXP_ATTRS"};
    case kStatTarget: return {&C::OnTargetStat,      SSH_FXP_ATTRS,  kAnyStatus, "FXP_ATTRS"};
    case kStatParent: return {&C::OnParentStat,      SSH_FXP_ATTRS,  kAnyStatus, nullptr,
                              SFTP_ERR_REMOTE_PATH};
    case kOpen:
    case kOpenDir:    return {&C::OnHandleReply,     SSH_FXP_HANDLE, 0};
    case kOpenDirAlongside: return {&C::OnOpenedAlongside, SSH_FXP_HANDLE, kAnyStatus};
    case kRead:       return {&C::OnReadReply,       SSH_FXP_DATA,   kEnd};
    case kWrite:      return {&C::OnWriteReply,      kAnyType,       kAnyStatus};
    case kCutBack:    return {&C::OnCutBackReply,    kAnyType,       kAnyStatus};
    case kClose:      return {&C::OnCloseReply,      SSH_FXP_STATUS, kOk};
    case kCopyTimes:  return {&C::OnSimpleStatus,    SSH_FXP_STATUS, kOk};
    case kCommand:    return {&C::OnSimpleStatus,    kAnyType,       kOk};
    case kAttributes: return {&C::OnAttributesReply, SSH_FXP_ATTRS,  0};
    case kSetStat:    return {&C::OnSimpleStatus,    SSH_FXP_STATUS, kOk, nullptr,
                              SFTP_ERR_SET_ATTRIBUTES};
    case kTimesToKeep: return {&C::OnTimesToKeepReply, SSH_FXP_ATTRS, 0};
    case kRealPath:   return {&C::OnRealPathReply,   SSH_FXP_NAME,   0, "FXP_REALPATH"};
    case kReadLink:   return {&C::OnReadLinkReply,   SSH_FXP_NAME,   kAnyStatus};
    case kReadDir:    return {&C::ReadDirStep,       SSH_FXP_NAME,   kOk | kEnd, "FXP_READDIR"};
    case kRawRead:    return {&C::OnRawReadReply,    SSH_FXP_DATA,   kEnd};
    case kRawWrite:   return {&C::OnRawWriteReply,   SSH_FXP_STATUS, kAnyStatus};
    case kExtended:   break;
  }
  // clang-format on
  // Some extensions answer with NAME, as OpenSSH's expand-path@openssh.com and home-directory do.
  return {&C::OnExtendedReply, SSH_FXP_EXTENDED_REPLY, kOk, nullptr, SFTP_ERR_INVALID_REPLY,
          SSH_FXP_NAME};
}

void Reply::CheckComplete() const {
  if (body.Malformed()) throw InvalidReplyTo(RequestName(request.type));
}

void CqelSFTPCom::OnSftpReply(SftpPacket& packet) {
  if (packet.type == SSH_FXP_VERSION) return OnVersion(packet.body);
  const Operation operation = operation_;
  if (!operation) return;

  Outcome failure;
  try {
    return RouteReply(*operation, packet);
  } catch (Outcome& thrown) {
    failure = std::move(thrown);
  }
  EndOperation(*operation, std::move(failure));
}

// Part of an answer to what we asked is progress too, so that a slow but live link keeps the wait.
void CqelSFTPCom::OnSftpReplyUnderWay(uint32_t id) {
  if (operation_ && operation_->requests.Contains(id)) waitClock_.Step(GetTickCount64());
}

void CqelSFTPCom::RouteReply(SftpTransferContext& op, SftpPacket& packet) {
  const uint32_t id = packet.body.GetInt();
  if (packet.body.Malformed()) throw InvalidReplyTo({});
  const std::optional<Request> request = op.requests.Take(id);
  if (!request) return;
  // Only an answer to what we asked shows that the server gets on with it.
  waitClock_.Step(GetTickCount64());

  Reply reply{*request, std::nullopt, packet.body};
  if (packet.type == SSH_FXP_STATUS) reply.status = packet.body.GetInt();
  if (packet.type == SSH_FXP_HANDLE) TakeHandle(op, reply);
  // An upload has to tidy up after a WRITE that went wrong in whatever way.
  if (request->kind != SftpRequestKind::kWrite) reply.CheckComplete();
  if (op.aborted) throw Outcome(SFTP_ERR_ABORTED);
  if (op.abortable && abort_.exchange(false)) return AbortOperation(op);

  const ReplyRule rule = RuleFor(request->kind);
  const bool taken = reply.status ? rule.TakesStatus(*reply.status) : rule.TakesType(packet.type);
  if (!taken && reply.status.value_or(0) != SFTP_STATUS_OK) throw SetServerStatus(*reply.status);
  // The reply with a request's id is its one answer (draft-ietf-secsh-filexfer-02, section 3), so
  // a wrong one is never followed by the right one.
  if (!taken) throw rule.WrongReply(*request);
  (this->*rule.handler)(op, reply);
}

// A transfer closes its file and ends with the reply after this one; anything else ends now.
void CqelSFTPCom::AbortOperation(SftpTransferContext& op) {
  if (!op.handle || op.listMode) throw Outcome(SFTP_ERR_ABORTED);
  op.aborted = true;
  op.CloseLocalFile();
  SendClose(op);
}

Outcome CqelSFTPCom::SetServerStatus(uint32_t status) {
  serverErrorCode_ = static_cast<uint16_t>(status);
  const char* text = status < std::size(kStatusTexts) ? kStatusTexts[status] : "<unknown>";
  serverErrorText_ = CComBSTR2(text);
  return {SFTP_ERR_SERVER, std::string("Server returned an error: ") + text};
}

void CqelSFTPCom::OnVersion(Buffer& body) {
  const auto upToNul = [](std::string_view text) { return text.substr(0, text.find('\0')); };
  std::string text = "sftp " + std::to_string(body.GetInt());
  while (!body.Empty()) {
    const std::string_view name = body.GetText();
    const std::string_view data = body.GetText();
    if (body.Malformed()) break;
    text.append("\r\n").append(upToNul(name)).append(" ").append(upToNul(data));
  }
  extensions_ = CComBSTR2::FromAnsi(text);
}

// Before anything else, so that the handle is closed however the operation ends.
void CqelSFTPCom::TakeHandle(SftpTransferContext& op, Reply& reply) {
  const SftpRequestKind kind = reply.request.kind;
  if (kind != SftpRequestKind::kOpen && kind != SftpRequestKind::kOpenDir &&
      kind != SftpRequestKind::kOpenDirAlongside) {
    return;
  }
  const std::optional<Bytes> handle = reply.body.GetString();
  if (!handle || handle->size() > kMaxHandle) throw InvalidReplyTo(RequestName(reply.request.type));
  op.handle = AsText(*handle);
  op.opened = true;
}

void CqelSFTPCom::OnHandleReply(SftpTransferContext& op, Reply&) {
  if (op.download) return BeginReading(op);
  if (op.upload) return BeginWriting(op);
  if (op.listMode) return SendReadDir(op);
  rawHandle_ = std::exchange(op.handle, {});
  EndOperation(op);
}

void CqelSFTPCom::OnCloseReply(SftpTransferContext& op, Reply&) {
  if (op.preserveTimes && op.download) return PreserveDownloadTimes(op);
  if (op.preserveTimes && op.upload) return PreserveUploadTimes(op);
  EndOperation(op);
}

void CqelSFTPCom::OnSimpleStatus(SftpTransferContext& op, Reply&) { EndOperation(op); }

}  // namespace kestorin
