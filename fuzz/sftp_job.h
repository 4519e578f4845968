// One operation of the SFTP fuzzer: its kind and options, and what its success must mean.
#pragma once

#include <string>
#include <vector>

#include "fuzz/client.h"
#include "fuzz/scratch.h"
#include "fuzz/sftp_server.h"

namespace kestorin::fuzz {

class Job {
 public:
  // seeds.py counts in this order.
  // clang-format off
  enum Kind {
    kGetFile, kGetFileAt, kGetToBuffer, kGetToBufferAt, kGetData,
    kPutFile, kPutFileAt, kAppendFile, kPutData,
    kMakeDir, kRemoveDir, kDeleteFile, kRename, kRealPath, kGetAttributes, kSetAttributes,
    kListNames, kListDir, kListAttributes,
    kOpenOrCloseRaw, kRawRead, kRawWrite, kExtended,
    kGetFiles, kPutFiles, kDeleteFiles, kLoopFiles,
    kKindCount,
  };
  // clang-format on

  Job(Step& step, const Scratch& scratch, bool rawFileOpen);

  void Start(Client& client, SftpServer& server);
  // Once the operation has ended.
  void CheckResult(const Client& client, const SftpServer::Records& records) const;
  bool LeavesRawFileOpen(const Client& client) const;

 private:
  enum Option { kResume = 1, kText = 2, kPreserveTimes = 4, kForgiving = 8, kShortLookAhead = 16 };

  bool Has(Option option) const { return (options_ & option) != 0; }
  bool IsDownload() const { return kind_ <= kGetToBufferAt; }
  bool IsUpload() const { return kind_ >= kPutFile && kind_ <= kPutData; }
  std::string_view Content() const { return FileContent().substr(0, fileSize_); }
  uint32_t Call(SftpHandle handle);
  void CheckDownload(const SftpServer::Records& records) const;
  void CheckUpload(const SftpServer::Records& records) const;

  const Scratch& scratch_;
  const bool rawFileOpen_;
  const Kind kind_;
  const uint8_t options_;
  const uint32_t bufferSize_;
  const uint32_t fileSize_;
  const char* const remotePath_;
  const uint8_t offset_;  // Also the depth of a walk, and how much a resumed download has already.
  std::vector<uint8_t> memory_;
  uint32_t stored_;
};

}  // namespace kestorin::fuzz
