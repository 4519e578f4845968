/*
 * Turns script bytes into one SFTP operation, prepares both sides for it and checks what it has
 * moved. The constructor draws the choices, Start applies them as settings and files and passes
 * Call to the client, and CheckResult compares the outcome with the server's records. The
 * component may write into memory_ and stored_ until the operation is done, so the job must
 * outlive it.
 */
#include "fuzz/sftp_job.h"

#include "sftp/component.h"

namespace kestorin::fuzz {
namespace {

constexpr uint32_t kBufferSizes[] = {7, 100, 0};
constexpr const char* kRemotePaths[] = {"/file", "/directory", "/new", "/link"};

// Enough pieces to fill the pipelines, and few enough to keep a run short.
uint32_t FileSize(uint32_t wish, uint32_t bufferSize, Job::Kind kind) {
  // Relies on the order of Kind: from kGetFiles on, files have at most 15 bytes.
  if (kind >= Job::kGetFiles) return wish % 16;
  // A buffer of 7 bytes limits the file to below 448, so a wish of 1000 becomes 104. A buffer size
  // of 0 is kept away from the remainder, which would divide by zero, and allows up to 131070
  // bytes.
  return bufferSize == 0 ? 2 * wish : wish % (64 * bufferSize);
}

}  // namespace

// Members are initialized in the order of their declaration, not of this list. That order decides
// which byte feeds which choice, and fileSize_ needs kind_ and bufferSize_ before it, as stored_
// needs memory_. The added 1 keeps memory_ from being empty.
Job::Job(Step& step, const Scratch& scratch, bool rawFileOpen)
    : scratch_(scratch),
      rawFileOpen_(rawFileOpen),
      kind_(static_cast<Kind>(step.Byte() % kKindCount)),
      options_(step.Byte()),
      bufferSize_(step.OneOf(kBufferSizes)),
      fileSize_(FileSize(step.Word(), bufferSize_, kind_)),
      remotePath_(step.OneOf(kRemotePaths)),
      offset_(step.Byte()),
      memory_(step.Word() + 1),
      stored_(memory_.size()) {}

void Job::Start(Client& client, SftpServer& server) {
  const SftpHandle handle = client.Handle();
  // The component serves one job after another, so every setting is written each time; otherwise
  // that of an earlier job would stay in force.
  Sftp_SetResume(handle, Has(kResume));
  Sftp_SetTransferMode(handle, Has(kText) ? SFTP_TRANSFER_TEXT : SFTP_TRANSFER_BINARY);
  Sftp_SetMaxLookAhead(handle, Has(kShortLookAhead) ? 2 : 32);
  Sftp_SetBufferSize(handle, bufferSize_);
  static_cast<CqelSFTPCom*>(handle)->SetPreserveFileTime(Has(kPreserveTimes));  // It has no export.
  client.SetForgiving(Has(kForgiving));

  if (kind_ == kGetFiles) scratch_.EmptyTarget();
  if (kind_ == kGetFile || kind_ == kGetFileAt) {
    scratch_.EmptyTarget();
    // Leaves the right beginning of the file in the target, so that a resumed download has
    // something to continue.
    if (offset_ > 0) WriteWhole(scratch_.Target() / "file", FileContent().substr(0, offset_));
  }
  if (IsUpload() || kind_ == kPutFiles) WriteWhole(scratch_.Source() / "file", Content());
  // An upload finds a part of its file there.
  server.BeginOperation(IsUpload() ? offset_ : fileSize_);
  client.Start([this](SftpHandle component) { return Call(component); });
}

uint32_t Job::Call(SftpHandle h) {
  // Appending an empty name only adds a slash, so the operations on trees get the folder and the
  // others get "file" inside it.
  const std::string source = scratch_.Source() / (kind_ == kPutFiles ? "" : "file");
  const std::string target = scratch_.Target() / (kind_ == kGetFiles ? "" : "file");
  const char* const remote = remotePath_;
  const uint8_t* const data = AsBytes(Content()).data();
  uint8_t* const room = memory_.data();
  // clang-format off
  switch (kind_) {
    case kGetFile:        return Sftp_GetFile(h, target.c_str(), remote);
    // Here stored_ is the length asked for. The two buffer downloads below pass its address
    // instead, and CheckDownload later reads it as the number of bytes received.
    case kGetFileAt:      return Sftp_GetFileAt(h, target.c_str(), remote, offset_, stored_);
    case kGetToBuffer:    return Sftp_GetDataToBuffer(h, remote, room, &stored_);
    case kGetToBufferAt:  return Sftp_GetDataToBufferAt(h, remote, offset_, room, &stored_);
    case kGetData:        return Sftp_GetData(h, remote);
    case kPutFile:        return Sftp_PutFile(h, source.c_str(), remote);
    case kPutFileAt:      return Sftp_PutFileAt(h, source.c_str(), remote, offset_);
    case kAppendFile:     return Sftp_AppendFile(h, source.c_str(), remote);
    case kPutData:        return Sftp_PutDataLen(h, data, fileSize_, remote);
    case kMakeDir:        return Sftp_MakeDir(h, remote);
    case kRemoveDir:      return Sftp_RemoveDir(h, remote);
    case kDeleteFile:     return Sftp_DeleteFile(h, remote);
    case kRename:         return Sftp_Rename(h, "/new", remote);
    case kRealPath:       return Sftp_RealPath(h, remote);
    case kGetAttributes:  return Sftp_GetAttributes(h, remote, offset_ & 1);
    case kSetAttributes:  return Sftp_SetAttributes(h, remote, fileSize_, 1, 1, 0600, 4e4, 4e4);
    case kListNames:      return Sftp_ListNames(h, remote);
    case kListDir:        return Sftp_ListDir(h, remote);
    case kListAttributes: return Sftp_ListAttributes(h, remote);
    case kOpenOrCloseRaw: return rawFileOpen_ ? Sftp_RemoteClose(h) : Sftp_RemoteOpen(h, remote, 0);
    case kRawRead:        return Sftp_RemoteRead(h, offset_, room, stored_);
    case kRawWrite:       return Sftp_RemoteWrite(h, offset_, room, stored_);
    case kExtended:       return Sftp_ExtendedCmd(h, "extension", data, offset_);
    case kGetFiles:       return Sftp_GetFiles(h, target.c_str(), remote, offset_);
    case kPutFiles:       return Sftp_PutFiles(h, source.c_str(), remote, offset_);
    case kDeleteFiles:    return Sftp_DeleteFiles(h, remote, offset_);
    default:              return Sftp_LoopFiles(h, remote, offset_);
  }
  // clang-format on
}

// Other kinds hand the flag on unchanged. An open sets it only on success, while a close clears it
// whatever its result.
bool Job::LeavesRawFileOpen(const Client& client) const {
  if (kind_ != kOpenOrCloseRaw) return rawFileOpen_;
  return !rawFileOpen_ && client.Result() == SFTP_OK;
}

void Job::CheckResult(const Client& client, const SftpServer::Records& records) const {
  // A refused operation has no result, which also differs from SFTP_OK. Text mode may convert line
  // ends, so its bytes cannot be compared one to one.
  if (client.Result() != SFTP_OK || Has(kText)) return;
  if (IsDownload() && !records.forgedData) CheckDownload(records);
  if (IsUpload()) CheckUpload(records);
}

// A server that lies about the end of the file can shorten a download, but do no more.
void Job::CheckDownload(const SftpServer::Records& records) const {
  const bool toFile = kind_ == kGetFile || kind_ == kGetFileAt;
  // A resumed kGetFile also counts from 0, because the file on disk includes the part that was
  // there before.
  const size_t from = kind_ == kGetFileAt || kind_ == kGetToBufferAt ? offset_ : 0;
  const std::string got = toFile ? ReadWhole(scratch_.Target() / "file")
                                 : std::string(AsText(Bytes(memory_).first(stored_)));
  Check(FileContent().substr(from).starts_with(got), "a download stores the right bytes");
  Check(from + got.size() >= records.deliveredEnd, "a download stores all that arrived");
  // After a false end of file a shorter result is legitimate, so only the two checks above apply.
  if (records.lied) return;
  // The minimum keeps the unsigned subtraction from wrapping: from 200 in a file of 150 leaves 0.
  const size_t rest = fileSize_ - std::min<size_t>(from, fileSize_);
  // Only kGetFile has no limit. For the others, 100 remaining bytes and a memory_ of 40 must give
  // 40.
  Check(got.size() == (kind_ == kGetFile ? rest : std::min(rest, memory_.size())),
        "a download is complete");
}

// Joins the recorded writes by rising offset. After 100 bytes at 0 the next write must start at
// 100; one at 120 would be a hole.
void Job::CheckUpload(const SftpServer::Records& records) const {
  std::string got;
  const uint64_t from = records.written.empty() ? 0 : records.written.begin()->first;
  for (const auto& [offset, data] : records.written) {
    Check(offset == from + got.size(), "an upload leaves no hole");
    got += data;
  }
  if (Has(kResume) && got.empty()) return;  // The server has said that it has everything.
  // A resumed upload need only supply the content from its first written offset. Otherwise all of
  // it is expected, wherever it begins, which also suits appending and writing at an offset.
  Check(got == Content().substr(Has(kResume) ? from : 0), "an upload is complete");
}

}  // namespace kestorin::fuzz
