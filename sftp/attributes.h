// The ATTRS structure of SFTP version 3 (draft-ietf-secsh-filexfer-02 section 5).
#pragma once

#include <optional>

#include "Component/foundation/buffer.h"
#include "sftp/local_file.h"

namespace kestorin {

// A field whose flag is clear is 0.
struct FileAttributes {
  static constexpr uint32_t kSize = 1;
  static constexpr uint32_t kOwner = 2;
  static constexpr uint32_t kPermissions = 4;
  static constexpr uint32_t kTimes = 8;
  static constexpr uint32_t kExtended = 0x80000000;

  // The POSIX file types of the permissions. A server that sends no permissions says nothing.
  static constexpr uint32_t kTypeMask = 0170000;
  static constexpr uint32_t kUnknownType = 0;
  static constexpr uint32_t kDirectoryType = 0040000;
  static constexpr uint32_t kRegularType = 0100000;
  static constexpr uint32_t kLinkType = 0120000;

  // By a single bit, as listings have always shown them.
  bool IsDirectory() const { return (permissions & 0x4000) != 0; }
  bool IsLink() const { return !IsDirectory() && (permissions & 0xA000) == 0xA000; }
  uint32_t Type() const { return permissions & kTypeMask; }
  std::optional<uint64_t> KnownSize() const {
    return flags & kSize ? std::optional(size) : std::nullopt;
  }

  uint32_t flags = 0;
  uint64_t size = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t permissions = 0;
  FileTimes times = {};
};

// A structure that is cut short leaves the buffer Malformed().
FileAttributes ParseAttrs(Buffer& reply);
void PutAttrs(Buffer& request, const FileAttributes& attributes);

}  // namespace kestorin
