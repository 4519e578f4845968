/*
 * Turns file attributes into wire bytes and back, and runs the operations that read or change them
 * on the server. A public method passes CheckIdle, prepares an operation and gives Run a function
 * that sends the first request; the answer arrives later in a reply handler, which ends the
 * operation or sends the next request. ParseAttrs and PutAttrs mirror each other: the flags word
 * leads, and a field is on the wire only if its bit is set. The handlers call CheckComplete after
 * parsing and before they act on the values.
 */
#include "sftp/attributes.h"

#include <cinttypes>
#include <cstdio>

#include "sftp/component.h"

namespace kestorin {
namespace {

// Gives 14 digits for a four-digit year: 5 March 2024, 07:08:09 becomes "20240305070809". A date
// that Windows cannot convert gives an empty text. Six WORDs of at most five digits and the
// terminator always fit the 32 bytes.
std::string FullDate(DATE date) {
  SYSTEMTIME time{};
  if (!VariantTimeToSystemTime(date, &time)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", time.wYear, time.wMonth, time.wDay,
                time.wHour, time.wMinute, time.wSecond);
  return text;
}

// "Creation" is what this text has always called the access time.
std::string AttributeText(const FileAttributes& attributes, DATE access, DATE modification) {
  // At their widest, with 14-digit dates, the lines take about 180 characters. Whoever adds a line
  // must check the 256 bytes again, since snprintf cuts the text without a word.
  char text[256];
  std::snprintf(text, sizeof text,
                "Size %" PRId64
                "\r\nUid %u\r\nGid %u\r\nPermissions %X\r\nCreationDate %X\r\nModifyDate %X\r\n"
                "CreationFull %s\r\nModifyFull %s\r\n",
                static_cast<int64_t>(attributes.size), attributes.uid, attributes.gid,
                attributes.permissions, attributes.times.access, attributes.times.modification,
                FullDate(access).c_str(), FullDate(modification).c_str());
  return text;
}

}  // namespace

// The fields carry no tags, so they can only be told apart by reading them in exactly this order.
FileAttributes ParseAttrs(Buffer& reply) {
  FileAttributes attributes;
  attributes.flags = reply.GetInt();
  if (attributes.flags & FileAttributes::kSize) attributes.size = reply.GetInt64();
  if (attributes.flags & FileAttributes::kOwner) {
    attributes.uid = reply.GetInt();
    attributes.gid = reply.GetInt();
  }
  if (attributes.flags & FileAttributes::kPermissions) attributes.permissions = reply.GetInt();
  if (attributes.flags & FileAttributes::kTimes) {
    attributes.times.access = reply.GetInt();
    attributes.times.modification = reply.GetInt();
  }
  if (attributes.flags & FileAttributes::kExtended) {
    // The count is the server's word. Without the Malformed() test a count of 0xFFFFFFFF with no
    // data behind it would keep the loop going four billion times. The name and value of each pair
    // are read only to move past them.
    for (uint32_t count = reply.GetInt(); count > 0 && !reply.Malformed(); --count) {
      reply.GetString();
      reply.GetString();
    }
  }
  return attributes;
}

void PutAttrs(Buffer& request, const FileAttributes& attributes) {
  // The flags go out unchanged, but no extended pairs are ever written, so kExtended must be clear
  // in what a caller passes.
  request.PutInt(attributes.flags);
  if (attributes.flags & FileAttributes::kSize) request.PutInt64(attributes.size);
  if (attributes.flags & FileAttributes::kOwner) {
    request.PutInt(attributes.uid);
    request.PutInt(attributes.gid);
  }
  if (attributes.flags & FileAttributes::kPermissions) request.PutInt(attributes.permissions);
  if (attributes.flags & FileAttributes::kTimes) {
    request.PutInt(attributes.times.access);
    request.PutInt(attributes.times.modification);
  }
}

uint32_t CqelSFTPCom::GetAttributes(const VARIANT& path, bool followLinks) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  // Cleared only after the idle check: a refused call keeps the last text, while a stat that fails
  // later leaves none of an older file's.
  listItem_.clear();
  return StartStat(NewOperation(path), followLinks);
}

uint32_t CqelSFTPCom::StartStat(const Operation& operation, bool followLinks) {
  return Run(operation, STATE_EXECUTING, [this, followLinks](SftpTransferContext& op) {
    // STAT describes the target of a link, LSTAT the link itself.
    SendPathRequest(followLinks ? SSH_FXP_STAT : SSH_FXP_LSTAT, SftpRequestKind::kAttributes,
                    op.remotePath);
  });
}

void CqelSFTPCom::OnAttributesReply(SftpTransferContext& op, Reply& reply) {
  const FileAttributes attributes = op.attributes = ParseAttrs(reply.body);
  reply.CheckComplete();
  // This answer serves three askers. A download wants only the times for its local file and goes
  // on from there, a walk reads op.attributes itself, and only a call by the application gets the
  // text and the event below.
  if (op.download) return CopyTimesToLocalFile(op, attributes.times);
  if (op.walkItem) return EndOperation(op);

  const DATE access = timeZone_.SftpTimeToDate(attributes.times.access, timezone_);
  const DATE modification = timeZone_.SftpTimeToDate(attributes.times.modification, timezone_);
  // Stored before the event, so that its handler can already read the text through GetListItem.
  listItem_ = AnsiToWide(AttributeText(attributes, access, modification));
  Raise<&SftpEvents::Attributes>(attributes.size, attributes.uid, attributes.gid,
                                 attributes.permissions, access, modification);
  EndOperation(op);
}

// False for a date that the protocol cannot carry.
bool CqelSFTPCom::TakeTime(const VARIANT& argument, FileAttributes& attributes, uint32_t& field,
                           bool& given) const {
  // An argument without a date counts as 0.0, and 0.0 counts as not given. So day zero of the DATE
  // type, 30 December 1899, cannot be asked for.
  const DATE date = DateOf(argument).value_or(0.0);
  given = date != 0.0;
  if (!given) return true;
  const std::optional<uint32_t> time = timeZone_.DateToSftpTime(date, timezone_);
  attributes.flags |= FileAttributes::kTimes;
  field = time.value_or(0);
  return time.has_value();
}

// The protocol sets both times or neither (draft-ietf-secsh-filexfer-02 section 5), so the one not
// given is sent as the file has it now.
void CqelSFTPCom::OnTimesToKeepReply(SftpTransferContext& op, Reply& reply) {
  const FileAttributes current = ParseAttrs(reply.body);
  reply.CheckComplete();
  // Without the server's times the one to keep would be sent as 0, which is 1 January 1970.
  if (!(current.flags & FileAttributes::kTimes)) throw Outcome(SFTP_ERR_SET_ATTRIBUTES);
  // keptTime points to a member of FileTimes. If only the access time was given it names
  // modification, so that one is copied from the server's answer and the given one stays.
  op.attributes.times.*op.keptTime = current.times.*op.keptTime;
  SendSetStat(SftpRequestKind::kSetStat, op.remotePath, op.attributes);
}

uint32_t CqelSFTPCom::SetAttributes(const VARIANT& path, const VARIANT& sizeLow,
                                    const VARIANT& sizeHigh, const VARIANT& uid, const VARIANT& gid,
                                    const VARIANT& permissions, const VARIANT& accessTime,
                                    const VARIANT& modificationTime) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  const Operation operation = NewOperation(path);
  FileAttributes& attributes = operation->attributes;
  // Only an argument that converts sets its flag. One left out yields 0 with the flag clear, and
  // PutAttrs then sends nothing for it.
  const auto take = [&](const VARIANT& argument, uint32_t flag) {
    const std::optional<int32_t> value = ConvertToInteger(argument);
    if (value) attributes.flags |= flag;
    return value.value_or(0);
  };
  attributes.size = static_cast<int64_t>(take(sizeLow, FileAttributes::kSize));
  // The cast above extends the sign, so a low half of -1 fills all 64 bits. A high half replaces
  // the upper 32: low -1 with high 0 gives 4294967295.
  if (const std::optional<int32_t> high = ConvertToInteger(sizeHigh)) {
    attributes.size = MakeU64(LowPart(attributes.size), *high);
  }
  attributes.uid = take(uid, FileAttributes::kOwner);
  attributes.gid = take(gid, FileAttributes::kOwner);
  attributes.permissions = take(permissions, FileAttributes::kPermissions);
  bool accessGiven = false, modificationGiven = false;
  if (!TakeTime(accessTime, attributes, attributes.times.access, accessGiven) ||
      !TakeTime(modificationTime, attributes, attributes.times.modification, modificationGiven)) {
    return SFTP_ERR_INVALID_ARGUMENT;
  }
  // With both times or neither given there is nothing to fetch, and the extra round trip is saved.
  if (accessGiven != modificationGiven) {
    operation->keptTime = accessGiven ? &FileTimes::modification : &FileTimes::access;
  }

  // Nothing to set is a success without a request. The application still gets its Done, unless a
  // walk is under way.
  if (attributes.flags == 0) {
    if (!walk_) FireDone(Outcome());
    return SFTP_OK;
  }
  return Run(operation, STATE_EXECUTING, [this](SftpTransferContext& op) {
    if (op.keptTime) {
      // The SETSTAT then follows from OnTimesToKeepReply, within the same operation.
      return SendPathRequest(SSH_FXP_STAT, SftpRequestKind::kTimesToKeep, op.remotePath);
    }
    SendSetStat(SftpRequestKind::kSetStat, op.remotePath, op.attributes);
  });
}

uint32_t CqelSFTPCom::SetAttributesVariant(const VARIANT& path, const VARIANT& size,
                                           const VARIANT& uid, const VARIANT& gid,
                                           const VARIANT& permissions, const VARIANT& accessTime,
                                           const VARIANT& modificationTime) {
  return SetAttributes(path, size, MissingVariant(), uid, gid, permissions, accessTime,
                       modificationTime);
}

}  // namespace kestorin
