// Uploads: STAT of the target (and of its directory), OPEN, WRITEs refilled as they are
// acknowledged, CLOSE, and perhaps the file's times.

#include "sftp/component.h"
#include "sftp/local_path.h"

namespace kestorin {
namespace {

using Placement = Upload::Placement;

// A reply that leaves fewer than 30 requests outstanding queues up to 20 more, so refilling
// reaches at most 29 + 20 = 49.
constexpr size_t kRefillBelow = 30;
constexpr int kRefillCount = 20;
constexpr int kChunksPerRead = 4;
constexpr uint32_t kWorkSizeMargin = 128;

std::string FileNameOf(const WideString& localPath) {
  const std::string path = WideToUtf8(localPath);
  // Both separators count. For a bare name find_last_of gives npos, and npos + 1 wraps to 0, which
  // keeps the whole string.
  return path.substr(path.find_last_of("/\\") + 1);
}

bool NeedsTargetSize(const Upload& upload) {
  return upload.placement == Placement::kResume || upload.placement == Placement::kAppend;
}

// Hands out up to `size` local bytes from a block read ahead; in text mode the converted result
// may differ in length. Call it only while position is below total, for an empty read counts as a
// failure.
Bytes ReadChunk(SftpTransferContext& op, uint32_t size) {
  Upload& upload = *op.upload;
  // unsent is a view into block, so block may be resized only once the view is used up. With a
  // size of 1000 and plenty left, one read of 4000 bytes serves four calls.
  if (upload.unsent.empty()) {
    upload.block.resize(std::min(uint64_t{size} * kChunksPerRead, upload.total - upload.position));
    upload.unsent = Bytes(upload.block).first(op.localFile.Read(upload.block).value_or(0));
    if (upload.unsent.empty()) throw Outcome(SFTP_ERR_LOCAL_READ);
  }
  const Bytes data = upload.unsent.first(std::min<size_t>(size, upload.unsent.size()));
  upload.unsent = upload.unsent.subspan(data.size());
  upload.position += data.size();
  // position has already moved past this piece, so the comparison tells the converter whether it
  // is the last one.
  return upload.text ? upload.text->Convert(data, upload.position == upload.total) : data;
}

}  // namespace

uint32_t CqelSFTPCom::PutFile(const VARIANT& localPath, const VARIANT& remotePath) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartPutFile(NewOperation(remotePath, localPath), {});
}

// Checks the source before anything is sent. The file is opened only to learn its size and closed
// again; OpenUploadTarget opens it anew once the target is known.
uint32_t CqelSFTPCom::StartPutFile(const Operation& operation, Upload upload) {
  SftpTransferContext& context = *operation;
  if (context.localPath.empty()) return SetError(SFTP_ERR_LOCAL_PATH);
  if (context.remotePath.empty()) return SFTP_ERR_INVALID_ARGUMENT;
  LocalFile file;
  if (!file.Open(context.localPath, LocalFile::Mode::kRead))
    return SetError(SFTP_ERR_LOCAL_MISSING);
  const std::optional<uint64_t> size = file.Size();
  file.Close();
  if (!size) return SetError(SFTP_ERR_LOCAL_READ);
  // Keeps offset plus size within 64 bits: at an offset of UINT64_MAX - 10, a file of 10 bytes
  // passes and one of 11 is refused.
  if (*size > UINT64_MAX - upload.remoteOffset) return SFTP_ERR_INVALID_ARGUMENT;

  upload.total = *size;
  if (transferMode_ == SFTP_TRANSFER_TEXT) upload.text.emplace();
  // In text mode the remote size says nothing of the local position.
  if (resume_ && !upload.text) upload.placement = Placement::kResume;
  context.upload = std::move(upload);
  return RunTransfer(operation, STATE_SENDING, SftpRequestKind::kStatTarget);
}

void CqelSFTPCom::OnTargetStat(SftpTransferContext& op, Reply& reply) {
  if (reply.status) return OnTargetStatus(op, *reply.status);
  const FileAttributes target = ParseAttrs(reply.body);
  reply.CheckComplete();
  // exchange runs only for a directory. The first time it yields the old exactPaths and sets it,
  // so a second STAT that finds a directory again does not append the name twice.
  if (!target.IsDirectory() || std::exchange(op.exactPaths, true)) {
    return OpenUploadTarget(op, target.KnownSize());
  }

  if (!op.remotePath.ends_with('/')) op.remotePath += '/';
  // Uploading "C:\out\a.txt" to "/in" makes the target "/in/a.txt".
  op.remotePath += FileNameOf(op.localPath);
  // Only resuming and appending depend on the size, so the other placements save a round trip.
  if (!NeedsTargetSize(*op.upload)) return OpenUploadTarget(op, std::nullopt);
  SendPathRequest(SSH_FXP_STAT, SftpRequestKind::kStatTarget, op.remotePath);
}

// Only "no such file" says that there is nothing to overwrite.
void CqelSFTPCom::OnTargetStatus(SftpTransferContext& op, uint32_t status) {
  if (status == SFTP_STATUS_OK) return OpenUploadTarget(op, std::nullopt);
  if (status != SFTP_STATUS_NO_SUCH_FILE) {
    Placement& placement = op.upload->placement;
    if (placement == Placement::kAppend) throw SetServerStatus(status);
    // The size of the target is unknown, so there is no point to resume from and the file is sent
    // whole. An append has no such fallback and has already failed above.
    if (placement == Placement::kResume) placement = Placement::kReplace;
  }
  SendPathRequest(SSH_FXP_STAT, SftpRequestKind::kStatParent,
                  SplitLocalPath(op.remotePath).directory);
}

void CqelSFTPCom::OnParentStat(SftpTransferContext& op, Reply& reply) {
  if (!reply.status) {
    const FileAttributes parent = ParseAttrs(reply.body);
    reply.CheckComplete();
    if (!parent.IsDirectory()) throw Outcome(SFTP_ERR_REMOTE_PATH);
  } else if (reply.status != SFTP_STATUS_OK && reply.status != SFTP_STATUS_NO_SUCH_FILE &&
             !socket_->HasQuirk(QUIRK_PARENT_STAT_FAILS)) {
    throw SetServerStatus(*reply.status);
  }
  // A size of 0 lets an append or a resume start at the beginning of a target that does not exist
  // yet.
  OpenUploadTarget(op, 0);
}

void CqelSFTPCom::OpenUploadTarget(SftpTransferContext& op, std::optional<uint64_t> targetSize) {
  Upload& upload = *op.upload;
  // Before the target is emptied. The source may have grown meanwhile; if it has shrunk, a read
  // fails.
  if (!op.localFile.Open(op.localPath, LocalFile::Mode::kRead)) throw Outcome(SFTP_ERR_LOCAL_OPEN);
  // If the size cannot be read now, the 0 loses to the earlier total, which stays.
  upload.total = std::max(upload.total, op.localFile.Size().value_or(0));

  if (upload.placement == Placement::kAppend) {
    if (!targetSize || *targetSize > UINT64_MAX - upload.total) {
      throw Outcome(SFTP_ERR_INVALID_REPLY, "Server returned invalid response to FXP_ATTRS");
    }
    upload.remoteOffset = *targetSize;
  } else if (upload.placement == Placement::kResume) {
    // A target longer than the source is no part of it.
    if (targetSize && *targetSize <= upload.total) {
      // With 400 bytes there and a source of 1000, reading and writing both go on at 400. A target
      // of 1200 bytes, or of unknown size, is replaced instead.
      upload.position = upload.remoteOffset = *targetSize;
    } else {
      upload.placement = Placement::kReplace;
    }
  }
  uint32_t flags = SSH_FXF_WRITE | SSH_FXF_CREAT;
  // The other placements must keep what the target already holds.
  if (upload.placement == Placement::kReplace) flags |= SSH_FXF_TRUNC;
  SendOpen(op.remotePath, flags);
}

void CqelSFTPCom::BeginWriting(SftpTransferContext& op) {
  const Upload& upload = *op.upload;
  if (!op.localFile.Seek(upload.position)) throw Outcome(SFTP_ERR_LOCAL_READ);
  // A server that takes large packets is offered a large window from here on.
  const uint64_t packet = socket_->RemoteMaxPacket();
  if (bufferSize_ == 0 && packet > settings_.workSize) {
    settings_.workSize = std::min<uint64_t>(packet + kWorkSizeMargin, kMaxWorkSize);
  }
  meter_.Restart();
  if (upload.position == 0 && upload.total > 0) FireProgress(0, upload.total);
  // The Progress event comes first, so the state is tested again before sending. One WRITE starts
  // the transfer; its reply brings the first refill.
  if (IsTransferring(op)) ContinueUpload(op, 1);
}

void CqelSFTPCom::SendNextWrite(SftpTransferContext& op) {
  Upload& upload = *op.upload;
  const uint32_t wanted = bufferSize_ != 0 ? bufferSize_ : socket_->RemoteMaxPacket();
  // In text mode it takes two bytes to be sure of one.
  const Bytes data = ReadChunk(op, std::clamp(wanted, upload.text ? 2u : 1u, kMaxChunk));
  SendWrite(SftpRequestKind::kWrite, *op.handle, upload.remoteOffset, data);
  // Advances by the converted length, while the entry in acknowledgements is the position in the
  // local file, which is what Progress reports.
  upload.remoteOffset += data.size();
  upload.acknowledgements.push_back(upload.position);
}

// Tracks the highest end accepted and the lowest offset refused, from which ContinueUpload decides
// on a cut. Replies may arrive in any order.
void CqelSFTPCom::OnWriteReply(SftpTransferContext& op, Reply& reply) {
  Upload& upload = *op.upload;
  const Request& write = reply.request;
  const bool understood = reply.status && !reply.body.Malformed();
  if (understood && reply.status == SFTP_STATUS_OK) {
    upload.acceptedEnd = std::max(upload.acceptedEnd, write.offset + write.length);
  } else {
    if (understood) SetServerStatus(*reply.status);
    upload.failure = understood ? SFTP_ERR_SERVER : SFTP_ERR_INVALID_REPLY;
    upload.firstRefused = std::min(upload.firstRefused, write.offset);
    op.abortable = false;  // It is ending anyway, and must get as far as the cut.
  }
  // Each reply takes the oldest position, whichever WRITE it answers, so progress never runs
  // backwards. If WRITEs ending at 100 and 200 are answered in reverse, 100 is still reported
  // first.
  const uint64_t position = upload.acknowledgements.front();
  upload.acknowledgements.pop_front();
  if (!upload.failure) FireProgress(position, upload.total);
  if (IsTransferring(op) && op.requests.Count() < kRefillBelow) ContinueUpload(op, kRefillCount);
}

// With nothing outstanding, a WRITE is queued even into a closed window: no reply would wake us.
void CqelSFTPCom::ContinueUpload(SftpTransferContext& op, int writes) {
  const Upload& upload = *op.upload;
  for (; writes > 0 && !upload.failure && upload.position < upload.total; --writes) {
    if (op.requests.Count() > 0 && !socket_->RemoteWindowOpen()) break;
    SendNextWrite(op);
  }
  // After a failure no WRITE is added, but the outstanding ones must be answered before the cut is
  // decided. An empty source sends none and goes straight to CLOSE.
  if (op.requests.Count() > 0) return;
  if (!upload.failure) return SendClose(op);

  // Later WRITEs that succeeded have left a hole, which Resume would take for data.
  if (upload.placement == Placement::kAtOffset || upload.acceptedEnd <= upload.firstRefused) {
    throw upload.Failure();
  }
  SendSetStat(SftpRequestKind::kCutBack, op.remotePath,
              {.flags = FileAttributes::kSize, .size = upload.firstRefused});
}

void CqelSFTPCom::OnCutBackReply(SftpTransferContext& op, Reply&) {
  // The reply is not looked at: whether or not the cut worked, the operation ends with the failure
  // that caused it.
  EndOperation(op, op.upload->Failure());
}

void CqelSFTPCom::PreserveUploadTimes(SftpTransferContext& op) {
  const std::optional<FileTimes> times = op.localFile.Times();
  if (!times) throw Outcome(SFTP_ERR_FILE_TIME);
  SetState(STATE_SETTING_TIME);
  // The operation may have ended during the change of state, and then nothing more may be sent for
  // it.
  if (!IsRunning(op)) return;
  SendSetStat(SftpRequestKind::kCopyTimes, op.remotePath,
              {.flags = FileAttributes::kTimes, .times = *times});
}

}  // namespace kestorin
