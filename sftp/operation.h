// Everything that belongs to one operation. Each operation gets a new context, which the component
// adopts only when the operation really starts; so none inherits anything from another, and a
// refused method disturbs nothing.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sftp/attributes.h"
#include "sftp/line_ends.h"
#include "sftp/local_file.h"
#include "sftp/outcome.h"
#include "sftp/read_pipeline.h"
#include "sftp/requests.h"

namespace kestorin {

// The caller's buffer of a download into memory, and the caller's count of the bytes stored.
struct MemoryTarget {
  MutableBytes room;
  uint32_t* counter;
};

struct Download {
  // The share of the remote file that is wanted.
  uint64_t offset = 0;
  uint64_t limit = UINT64_MAX;
  bool resume = false;
  std::optional<MemoryTarget> memory = {};
  std::optional<ToLocalLineEnds> text = {};
  FileTimes listedTimes = {};  // A walk knows the times already.

  std::optional<ReadPipeline> pipeline = {};
  uint64_t position = 0;  // As Progress reports them.
  uint64_t total = 0;
};

struct Upload {
  enum class Placement { kReplace, kResume, kAppend, kAtOffset };

  Placement placement = Placement::kReplace;
  uint64_t remoteOffset = 0;  // Of the next WRITE.
  std::optional<ToRemoteLineEnds> text = {};

  uint64_t position = 0;  // In the local file.
  uint64_t total = 0;
  std::vector<uint8_t> block = {};             // Read from the file at once, for several WRITEs.
  Bytes unsent = {};                           // The rest of it.
  std::deque<uint64_t> acknowledgements = {};  // The position after each unanswered WRITE.
  uint32_t failure = SFTP_OK;
  uint64_t firstRefused = UINT64_MAX;
  uint64_t acceptedEnd = 0;

  // The table's text of an unusable reply names READ, which an upload does not send.
  Outcome Failure() const {
    if (failure != SFTP_ERR_INVALID_REPLY) return Outcome(failure);
    return {failure, "Server returned invalid response to FXP_WRITE"};
  }
};

enum class ListMode { kNames, kRecords, kLongNames };

// What is left of a RemoteRead or RemoteWrite, or the data of an extended request.
struct RawAccess {
  uint64_t offset = 0;
  size_t remaining = 0;
  uint8_t* destination = nullptr;
  std::vector<uint8_t> data = {};
  bool refused = false;
  int emptyReplies = 0;
};

struct SftpTransferContext : Completion {
  // Sends the first request; empty once that is done.
  std::function<void(SftpTransferContext&)> start;
  OutstandingRequests requests;
  bool walkItem = false;   // Started by the walk, not by the application.
  bool abortable = false;  // Looks at the abort flag with every reply.
  bool aborted = false;
  bool preserveTimes = false;
  bool exactPaths = false;  // A target that is a directory does not get the source's name.

  std::string remotePath;  // As it goes on the wire.
  std::optional<std::string> handle;
  bool opened = false;  // Stays set when the handle is closed.
  FileAttributes attributes;
  std::optional<std::string> linkTarget;    // What READLINK answered,
  uint32_t linkStatus = SFTP_STATUS_OK;     // or the status with which it failed.
  std::optional<uint32_t> openStatus;       // How an OPENDIR sent alongside was refused.
  uint32_t FileTimes::*keptTime = nullptr;  // The time that SetAttributes leaves as it is.

  WideString localPath;
  TemporaryFile temporaryFile;
  LocalFile localFile;  // After the temporary file, so that it is closed before that is deleted.

  std::optional<Download> download;
  std::optional<Upload> upload;
  std::optional<ListMode> listMode;
  RawAccess raw;
  std::optional<WideString> announcement;  // For ListItem, once the component is idle again.

  Outcome LocalWriteFailure() const {
    return Outcome(temporaryFile.Exists() ? SFTP_ERR_TEMPORARY_FILE : SFTP_ERR_LOCAL_WRITE);
  }
  void CloseLocalFile() {
    localFile.Close();
    temporaryFile = {};
  }
};

using Operation = std::shared_ptr<SftpTransferContext>;

}  // namespace kestorin
