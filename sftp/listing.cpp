// Directory listings: OPENDIR, one READDIR at a time, CLOSE.

#include "sftp/component.h"

namespace kestorin {
namespace {

static_assert(sizeof(SftpItemRecord) == 320);

// The views point into the reply's body, so entries must not outlive the reply.
struct Entry {
  std::string_view name;
  std::string_view longName;
  FileAttributes attributes;
};

// The whole batch is read before any of it is used, so that a broken one shows nothing.
std::vector<Entry> ParseEntries(Reply& reply) {
  Buffer& body = reply.body;
  std::vector<Entry> entries;
  // The count comes from the server: a body that runs out ends the loop, however large the count
  // claims to be.
  for (uint32_t count = body.GetInt(); count > 0 && !body.Malformed(); --count) {
    // Braces evaluate from left to right, which keeps the three reads in the order of the wire:
    // name, long name, attributes.
    entries.push_back({body.GetText(), body.GetText(), ParseAttrs(body)});
  }
  reply.CheckComplete();
  return entries;
}

WideString BatchText(const std::vector<Entry>& entries, ListMode mode) {
  std::string text;
  for (const Entry& entry : entries) {
    const std::string_view line = mode == ListMode::kNames ? entry.name : entry.longName;
    text += line.substr(0, line.find('\0'));
    // In a list of names the directory docs becomes docs/, while a name that contains a slash is
    // left as it is.
    if (mode == ListMode::kNames && entry.attributes.IsDirectory() &&
        entry.name.find('/') == std::string_view::npos) {
      text += '/';
    }
    text += "\r\n";
  }
  return Utf8ToWide(text);
}

void PutFileTime(uint32_t (&field)[2], FILETIME time) {
  field[0] = time.dwLowDateTime;
  field[1] = time.dwHighDateTime;
}

std::vector<SftpItemRecord> Records(const std::vector<Entry>& entries, const TimeZone& zone,
                                    uint32_t timezone) {
  std::vector<SftpItemRecord> records(entries.size());
  SftpItemRecord* record = records.data();
  for (const auto& [name, longName, attributes] : entries) {
    if (attributes.IsDirectory()) record->attributes = SFTP_RECORD_DIRECTORY;
    // The link test comes second, so an entry that is both ends up as a link.
    if (attributes.IsLink()) record->attributes = SFTP_RECORD_LINK;
    PutFileTime(record->accessTime, zone.SftpTimeToFileTime(attributes.times.access, timezone));
    PutFileTime(record->writeTime,
                zone.SftpTimeToFileTime(attributes.times.modification, timezone));
    record->sizeHigh = HighPart(attributes.size);
    record->sizeLow = LowPart(attributes.size);
    // copy adds no terminator: the last byte is left alone, still zero from the vector's
    // value-initialisation, and a longer name is cut.
    name.copy(record->name, sizeof record->name - 1);
    name.copy(record->shortName, sizeof record->shortName - 1);
    ++record;
  }
  return records;
}

}  // namespace

uint32_t CqelSFTPCom::ListNames(const VARIANT& path) { return List(path, ListMode::kNames); }
uint32_t CqelSFTPCom::ListAttributes(const VARIANT& path) { return List(path, ListMode::kRecords); }
uint32_t CqelSFTPCom::ListDir(const VARIANT& path) { return List(path, ListMode::kLongNames); }

uint32_t CqelSFTPCom::List(const VARIANT& path, ListMode mode) {
  // Checked before NewOperation, which overwrites the remembered paths; a refused call leaves them
  // alone.
  if (const uint32_t refusal = CheckIdle()) return refusal;
  return StartListing(NewOperation(path), mode);
}

uint32_t CqelSFTPCom::StartListing(const Operation& operation, ListMode mode) {
  if (operation->remotePath.empty()) return SFTP_ERR_INVALID_ARGUMENT;
  operation->listMode = mode;
  operation->abortable = true;
  StartAfresh();
  listItem_.clear();
  return Run(operation, STATE_EXECUTING, [this](SftpTransferContext& op) {
    SendPathRequest(SSH_FXP_OPENDIR, SftpRequestKind::kOpenDir, op.remotePath);
  });
}

// A directory that the walk opened already is read at once.
uint32_t CqelSFTPCom::StartListingAt(const Operation& operation, std::string handle) {
  operation->listMode = ListMode::kRecords;
  operation->abortable = true;
  StartAfresh();
  listItem_.clear();
  // The handle is captured by copy because the start function may run later, on the connection's
  // thread.
  return Run(operation, STATE_EXECUTING, [this, handle](SftpTransferContext& op) {
    op.handle = handle;
    op.opened = true;
    SendReadDir(op);
  });
}

void CqelSFTPCom::SendReadDir(SftpTransferContext& op) {
  // READDIR carries a single string just as OPENDIR does, so the handle takes the place of the
  // path.
  SendPathRequest(SSH_FXP_READDIR, SftpRequestKind::kReadDir, *op.handle);
}

void CqelSFTPCom::ReadDirStep(SftpTransferContext& op, Reply& reply) {
  // The end of the directory is the normal way out; a different status, even OK, ends the listing
  // as a failure.
  if (reply.status == SFTP_STATUS_END_OF_FILE) return SendClose(op);
  if (reply.status) throw SetServerStatus(*reply.status);

  const std::vector<Entry> entries = ParseEntries(reply);
  const WideString text = BatchText(entries, *op.listMode);
  if (listItem_.size() + text.size() > kMaxListItem) throw Outcome(SFTP_ERR_NOT_ENOUGH_MEMORY);
  listItem_ += text;

  if (op.walkItem) {
    for (const Entry& entry : entries) walk_->AddListed(entry.name, entry.attributes);
  } else if (op.listMode == ListMode::kRecords) {
    FireListItems(Records(entries, timeZone_, timezone_));
  } else if (!entries.empty()) {
    FireListItem(text);
  }
  // An event handler may have ended the operation by now, and then nothing more may be sent for
  // it.
  if (!IsRunning(op)) return;
  // An empty batch ends the listing too; otherwise a server that kept sending them would keep the
  // requests going.
  if (entries.empty()) return SendClose(op);
  SendReadDir(op);
}

}  // namespace kestorin
