// Downloads: STAT, OPEN, a widening window of READs, CLOSE, and perhaps the file's times.

#include "sftp/component.h"
#include "sftp/local_path.h"

namespace kestorin {
namespace {

// Room for the headers, so that a full DATA reply fits into one channel packet.
constexpr uint32_t kReplyOverhead = 36;

// A directory gets the remote file's name: the text after the last slash, the one separator of SFTP
// paths, since on most servers a backslash is part of a name. That name is the server's, so it
// passes the check of a name in a tree, or it might be a device, a stream or some other file. A new
// file needs a directory that exists.
bool ResolveLocalTarget(WideString& localPath, std::string_view remotePath) {
  switch (KindOfLocalPath(localPath)) {
    case PathKind::kFile:
      return true;
    case PathKind::kDirectory: {
      const WideString name = Utf8ToWide(remotePath.substr(remotePath.rfind('/') + 1));
      if (!IsPlainLocalName(name)) return false;
      if (localPath.back() != '\\' && localPath.back() != '/') localPath += '\\';
      localPath += name;
      return true;
    }
    case PathKind::kMissing:
      break;
  }
  const std::string path = WideToUtf8(localPath);
  const PathParts parts = SplitLocalPath(path);
  const WideString directory = Utf8ToWide(std::string(parts.drive).append(parts.directory));
  return !directory.empty() && KindOfLocalPath(directory) != PathKind::kMissing;
}

// Answers the position to go on from. A local file longer than the remote one is no part of it.
uint64_t OpenLocalTarget(SftpTransferContext& op) {
  LocalFile& file = op.localFile;
  if (op.download->resume) {
    if (!file.Open(op.localPath, LocalFile::Mode::kKeep)) throw Outcome(SFTP_ERR_LOCAL_OPEN);
    // Without the remote size nothing says that the local file is a prefix of the remote one.
    const std::optional<uint64_t> size = file.Size();
    const std::optional<uint64_t> remoteSize = op.attributes.KnownSize();
    if (size && remoteSize && *size <= *remoteSize) {
      if (!file.Seek(*size)) throw Outcome(SFTP_ERR_LOCAL_WRITE);
      return *size;
    }
    file.Close();
  }
  if (!file.Open(op.localPath, LocalFile::Mode::kReplace)) throw Outcome(SFTP_ERR_LOCAL_OPEN);
  return 0;
}

void Store(SftpTransferContext& op, Bytes received) {
  Download& download = *op.download;
  const Bytes data = download.text ? download.text->Convert(received) : received;
  if (download.memory) {
    MemoryTarget& memory = *download.memory;
    const size_t count = std::min(data.size(), memory.room.size());
    std::copy_n(data.begin(), count, memory.room.begin());
    memory.room = memory.room.subspan(count);
    download.position += count;
    *memory.counter = static_cast<uint32_t>(download.position);
    return;
  }
  if (!op.localFile.Write(data)) throw op.LocalWriteFailure();
  download.position += received.size();
}

}  // namespace

uint32_t CqelSFTPCom::GetFile(const VARIANT& localPath, const VARIANT& remotePath) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartGetFile(NewOperation(remotePath, localPath), {});
}

uint32_t CqelSFTPCom::StartGetFile(const Operation& operation, Download download) {
  SftpTransferContext& context = *operation;
  if (context.localPath.empty()) return SetError(SFTP_ERR_LOCAL_PATH);
  if (context.remotePath.empty()) return SFTP_ERR_INVALID_ARGUMENT;
  if (!context.exactPaths && !ResolveLocalTarget(context.localPath, context.remotePath)) {
    return SetError(SFTP_ERR_LOCAL_PATH);
  }
  if (transferMode_ == SFTP_TRANSFER_TEXT) download.text.emplace();
  // In text mode the local size says nothing of the remote offset.
  download.resume = resume_ && !download.text;
  context.download = std::move(download);
  return RunTransfer(operation, STATE_RECEIVING, SftpRequestKind::kStatSource);
}

// A device may never end, and the OPEN of a FIFO holds up the server until someone writes to it, so
// only regular files are read, and those whose kind the server does not tell: some send no
// permissions at all.
void CqelSFTPCom::OnSourceStat(SftpTransferContext& op, Reply& reply) {
  op.attributes = ParseAttrs(reply.body);
  reply.CheckComplete();
  switch (op.attributes.Type()) {
    case FileAttributes::kRegularType:
    case FileAttributes::kUnknownType:
      return SendOpen(op.remotePath, SSH_FXF_READ);
    case FileAttributes::kDirectoryType:
      throw Outcome(SFTP_ERR_IS_DIRECTORY);
    default:
      throw Outcome(SFTP_ERR_IS_DIRECTORY, "Given path on the server is not a regular file.");
  }
}

uint32_t CqelSFTPCom::ReadSize() const {
  const uint32_t packet = socket_->LocalMaxPacket();
  const uint32_t size = packet > kReplyOverhead ? packet - kReplyOverhead : packet;
  return std::min({size, kMaxChunk, bufferSize_ != 0 ? bufferSize_ : kMaxChunk});
}

// The local file is touched only now that the remote one is known to be readable.
void CqelSFTPCom::BeginReading(SftpTransferContext& op) {
  Download& download = *op.download;
  const uint64_t size = op.attributes.size;
  download.position = OpenLocalTarget(op);
  download.total = std::min(size - std::min(download.offset, size), download.limit);
  const uint64_t limit = download.memory ? download.memory->room.size() : download.limit;
  download.pipeline.emplace(download.offset + download.position, limit, ReadSize(),
                            op.attributes.KnownSize(), [&op](Bytes data) { Store(op, data); });
  meter_.Restart();
  ContinueDownload(op);
}

void CqelSFTPCom::OnReadReply(SftpTransferContext& op, Reply& reply) {
  Download& download = *op.download;
  const uint64_t before = download.position;
  if (reply.status) {
    download.pipeline->OnEndOfFile(reply.request.offset);
  } else {
    const Bytes data = AsBytes(reply.body.GetText());
    reply.CheckComplete();
    download.pipeline->OnData(reply.request.offset, data);
    download.pipeline->Widen(maxLookAhead_);
  }
  if (download.position > before && download.position < download.total) {
    FireProgress(download.position, download.total);
  }
  if (IsTransferring(op)) ContinueDownload(op);
}

void CqelSFTPCom::ContinueDownload(SftpTransferContext& op) {
  Download& download = *op.download;
  while (const auto range = download.pipeline->NextRequest()) {
    SendRead(SftpRequestKind::kRead, *op.handle, range->offset, range->length);
  }
  if (op.requests.Count() > 0) return;

  FireProgress(download.position, download.total);
  if (!IsTransferring(op)) return;
  if (!op.localFile.Close()) throw op.LocalWriteFailure();
  if (op.temporaryFile.Exists()) ReadBackTemporaryFile(op);
  SendClose(op);
}

void CqelSFTPCom::PreserveDownloadTimes(SftpTransferContext& op) {
  if (op.walkItem) {
    const FileTimes times = op.download->listedTimes;
    const bool known = times.access != 0 && times.modification != 0;
    return known ? CopyTimesToLocalFile(op, times) : EndOperation(op);
  }
  SetState(STATE_SETTING_TIME);
  if (IsRunning(op)) SendPathRequest(SSH_FXP_STAT, SftpRequestKind::kAttributes, op.remotePath);
}

void CqelSFTPCom::CopyTimesToLocalFile(SftpTransferContext& op, FileTimes times) {
  if (!SetLocalFileTimes(op.localPath, times)) throw Outcome(SFTP_ERR_FILE_TIME);
  EndOperation(op);
}

}  // namespace kestorin
