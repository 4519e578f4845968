// Appends, transfers at an offset, and transfers from and to memory. They only prepare a download
// or an upload; memory travels through a temporary file.

#include "sftp/component.h"

namespace kestorin {
namespace {

constexpr size_t kReadBackPiece = 16'384;

Upload Appending() { return {.placement = Upload::Placement::kAppend}; }

Upload WritingAt(uint64_t offset) {
  return {.placement = Upload::Placement::kAtOffset, .remoteOffset = offset};
}

Download ReadingAt(uint64_t offset, uint32_t size) {
  // SFTP_TO_END lifts the limit to UINT64_MAX; another size is taken as it is. Offset 100 with
  // size 50 gives a limit of 50, not an end position of 150.
  return {.offset = offset, .limit = size == SFTP_TO_END ? UINT64_MAX : size};
}

// Turns a transfer with memory into an ordinary file transfer: localPath names the temporary file,
// and the code that follows works on that path. The file object sits in the context, so it stays
// with the operation. On false, localPath is unchanged.
bool UseTemporaryFile(SftpTransferContext& op, Bytes content) {
  if (!op.temporaryFile.Create(content)) return false;
  op.localPath = op.temporaryFile.Path();
  return true;
}

}  // namespace

// Resume would choose the offset itself.
uint32_t CqelSFTPCom::CheckIdleForOffset() {
  // StartPutFile replaces the placement with kResume when resume_ is set, which would discard the
  // caller's offset or append, so those forms are refused here first.
  return resume_ ? SetError(SFTP_ERR_RESUME_SET) : CheckIdle();
}

// A size of 0 is refused before the state is looked at, so that error wins over a busy connection
// or a set resume_.
uint32_t CqelSFTPCom::CheckIdleForRange(uint32_t size) {
  return size == 0 ? SetError(SFTP_ERR_ZERO_SIZE) : CheckIdleForOffset();
}

uint32_t CqelSFTPCom::AppendFile(const VARIANT& localPath, const VARIANT& remotePath) {
  if (const uint32_t refusal = CheckIdleForOffset()) return refusal;
  // The append offset is not known yet. OpenUploadTarget takes it from the size that the STAT of
  // the target reports.
  return StartPutFile(NewOperation(remotePath, localPath), Appending());
}

uint32_t CqelSFTPCom::PutFileAt(const VARIANT& localPath, const VARIANT& remotePath,
                                uint64_t offset) {
  if (const uint32_t refusal = CheckIdleForOffset()) return refusal;
  return StartPutFile(NewOperation(remotePath, localPath), WritingAt(offset));
}

uint32_t CqelSFTPCom::GetFileAt(const VARIANT& localPath, const VARIANT& remotePath,
                                uint64_t offset, uint32_t size) {
  if (const uint32_t refusal = CheckIdleForRange(size)) return refusal;
  return StartGetFile(NewOperation(remotePath, localPath), ReadingAt(offset, size));
}

// The caller must have made its idle check already, since this creates an operation and a file at
// once. The data is needed only for filling the temporary file; the upload then reads from that
// file.
uint32_t CqelSFTPCom::StartPutData(Bytes data, const VARIANT& remotePath, Upload upload) {
  const Operation operation = NewOperation(remotePath);
  if (!UseTemporaryFile(*operation, data)) return SetError(SFTP_ERR_TEMPORARY_FILE);
  return StartPutFile(operation, std::move(upload));
}

uint32_t CqelSFTPCom::PutDataLen(Bytes data, const VARIANT& remotePath) {
  // The plain check is enough here: with no offset given, resume_ may still choose one in
  // StartPutFile.
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartPutData(data, remotePath, {});
}

uint32_t CqelSFTPCom::AppendDataLen(Bytes data, const VARIANT& remotePath) {
  if (const uint32_t refusal = CheckIdleForOffset()) return refusal;
  return StartPutData(data, remotePath, Appending());
}

uint32_t CqelSFTPCom::PutDataAt(Bytes data, const VARIANT& remotePath, uint64_t offset) {
  if (const uint32_t refusal = CheckIdleForOffset()) return refusal;
  return StartPutData(data, remotePath, WritingAt(offset));
}

uint32_t CqelSFTPCom::PutData(const CComBSTR2& text, const VARIANT& remotePath) {
  // The converted string is a temporary that lives until the end of this statement. That is long
  // enough, because StartPutData hands the bytes to the temporary file before it returns.
  return PutDataLen(AsBytes(text.ToAnsi()), remotePath);
}

uint32_t CqelSFTPCom::AppendData(const CComBSTR2& text, const VARIANT& remotePath) {
  return AppendDataLen(AsBytes(text.ToAnsi()), remotePath);
}

uint32_t CqelSFTPCom::PutDataAtText(const CComBSTR2& text, const VARIANT& remotePath,
                                    uint64_t offset) {
  return PutDataAt(AsBytes(text.ToAnsi()), remotePath, offset);
}

// The temporary file is created empty, and the download gets it as its local path. As with
// StartPutData, the idle check belongs to the caller.
uint32_t CqelSFTPCom::StartGetData(const VARIANT& remotePath, Download download) {
  const Operation operation = NewOperation(remotePath);
  if (!UseTemporaryFile(*operation, {})) return SetError(SFTP_ERR_TEMPORARY_FILE);
  return StartGetFile(operation, std::move(download));
}

uint32_t CqelSFTPCom::GetData(const VARIANT& remotePath) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartGetData(remotePath, {});
}

uint32_t CqelSFTPCom::GetDataAt(const VARIANT& remotePath, uint64_t offset, uint32_t size) {
  if (const uint32_t refusal = CheckIdleForRange(size)) return refusal;
  return StartGetData(remotePath, ReadingAt(offset, size));
}

// Not while busy: the running download may be counting in the same variable.
void CqelSFTPCom::ClearCounter(const MemoryTarget& target) {
  if (state_ == STATE_CONNECTED) *target.counter = 0;
}

uint32_t CqelSFTPCom::GetDataToBuffer(const VARIANT& remotePath, MemoryTarget target) {
  // Clearing comes before the check, so a call refused in STATE_CONNECTED still leaves 0 in the
  // counter and not the count of an earlier download.
  ClearCounter(target);
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartGetData(remotePath, {.memory = target});
}

uint32_t CqelSFTPCom::GetDataToBufferAt(const VARIANT& remotePath, uint64_t offset,
                                        MemoryTarget target) {
  ClearCounter(target);
  const size_t size = target.room.size();
  if (const uint32_t refusal = CheckIdleForRange(size)) return refusal;
  // The room in the caller's memory doubles as the limit, so the requested range is as long as the
  // buffer.
  return StartGetData(remotePath, {.offset = offset, .limit = size, .memory = target});
}

// A NUL ends the text of its piece. The pieces are converted together, or a character that lies
// across two of them would break.
void CqelSFTPCom::ReadBackTemporaryFile(SftpTransferContext& op) {
  if (!op.localFile.Open(op.localPath, LocalFile::Mode::kRead)) throw Outcome(SFTP_ERR_LOCAL_READ);
  std::string text;
  std::vector<uint8_t> piece(kReadBackPiece);
  while (true) {
    // No value means that the read failed, while a count of 0 is the end of the file. The two must
    // stay apart, or a failed read would pass for a complete text.
    const std::optional<size_t> count = op.localFile.Read(piece);
    if (!count) throw Outcome(SFTP_ERR_LOCAL_READ);
    if (count == 0) break;
    const std::string_view read = AsText(Bytes(piece).first(*count));
    // Without a NUL, find gives npos and the whole piece is kept. A piece of "ab", NUL, "cd" adds
    // only "ab", yet the next piece is still appended after it.
    text += read.substr(0, read.find('\0'));
    // Tested after each piece, so the text passes kMaxListItem by at most one piece before this
    // gives up.
    if (text.size() > kMaxListItem) throw Outcome(SFTP_ERR_NOT_ENOUGH_MEMORY);
  }
  // Reached only when the whole file was read; a throw above leaves the previous listItem_ in
  // place.
  listItem_ = AnsiToWide(text);
  op.CloseLocalFile();
}

}  // namespace kestorin
