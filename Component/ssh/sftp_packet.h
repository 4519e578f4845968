// SFTP version 3 messages (draft-ietf-secsh-filexfer-02) and their framing on the channel.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "Component/foundation/buffer.h"

namespace kestorin {

enum SftpMessage : uint8_t {
  SSH_FXP_INIT = 1,
  SSH_FXP_VERSION = 2,
  SSH_FXP_OPEN = 3,
  SSH_FXP_CLOSE = 4,
  SSH_FXP_READ = 5,
  SSH_FXP_WRITE = 6,
  SSH_FXP_LSTAT = 7,
  SSH_FXP_SETSTAT = 9,
  SSH_FXP_OPENDIR = 11,
  SSH_FXP_READDIR = 12,
  SSH_FXP_REMOVE = 13,
  SSH_FXP_MKDIR = 14,
  SSH_FXP_RMDIR = 15,
  SSH_FXP_REALPATH = 16,
  SSH_FXP_STAT = 17,
  SSH_FXP_RENAME = 18,
  SSH_FXP_READLINK = 19,
  SSH_FXP_STATUS = 101,
  SSH_FXP_HANDLE = 102,
  SSH_FXP_DATA = 103,
  SSH_FXP_NAME = 104,
  SSH_FXP_ATTRS = 105,
  SSH_FXP_EXTENDED = 200,
  SSH_FXP_EXTENDED_REPLY = 201,
};

inline constexpr uint32_t kSftpVersion = 3;

struct SftpPacket {
  uint8_t type = 0;
  Buffer body;  // What follows the type byte.
};

// Cuts the channel's byte stream into replies.
class SftpReassembler {
 public:
  // Leaves a Buffer room for its last growth step.
  static constexpr uint32_t kMaxLength = Buffer::kMaxCapacity - 2 * Buffer::kMaxString;

  // Takes bytes off the front of `data` until a reply is complete, and answers that reply; null
  // when the data runs out first. Throws SessionFailure on a length that no reply can have.
  std::unique_ptr<SftpPacket> ReassembleSftpReply(Bytes& data);
  // Takes a reply back, to save the next one its allocation.
  void Recycle(std::unique_ptr<SftpPacket> reply);

  bool InsideBody() const { return headerSize_ == header_.size(); }
  // The request id of the reply that has begun to come, once its first four bytes are in.
  std::optional<uint32_t> PartialId() const;

 private:
  void StartReply();

  std::array<uint8_t, 5> header_{};
  size_t headerSize_ = 0;
  uint32_t missing_ = 0;
  std::unique_ptr<SftpPacket> reply_;
};

}  // namespace kestorin
