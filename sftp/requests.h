// The requests of an operation that the server has yet to answer. A reply counts only when its id
// is among them, so late replies to an earlier operation touch nothing.
#pragma once

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "Component/foundation/buffer.h"

namespace kestorin {

// What a request was sent for, which decides who handles its reply.
enum class SftpRequestKind {
  kStatSource,
  kStatTarget,
  kStatParent,
  kOpen,
  kRead,
  kWrite,
  kCutBack,  // Truncates an upload at its first refused WRITE.
  kClose,
  kCopyTimes,
  kCommand,
  kAttributes,
  kSetStat,
  kTimesToKeep,  // The STAT before a SETSTAT that is given only one of the two times.
  kRealPath,
  kReadLink,
  kOpenDir,
  kOpenDirAlongside,  // Sent with the READLINK of the same directory; either answer may come first.
  kReadDir,
  kRawRead,
  kRawWrite,
  kExtended,
};

enum OpenFlags : uint32_t {
  SSH_FXF_READ = 1,
  SSH_FXF_WRITE = 2,
  SSH_FXF_CREAT = 8,
  SSH_FXF_TRUNC = 16,
};

// The most data in one READ or WRITE that every server must accept.
inline constexpr uint32_t kMaxChunk = 32'768;
// Servers hang up on longer requests.
inline constexpr uint32_t kMaxRequest = 256 * 1024;
// In UTF-8. Any path of Windows fits, and two of them fit into a request.
inline constexpr size_t kMaxPath = 3 * 32'767;

struct Request {
  SftpRequestKind kind;
  uint64_t offset = 0;
  uint32_t length = 0;
  uint32_t id = 0;
  uint8_t type = 0;  // The message sent, which the texts of failures name.
};

class OutstandingRequests {
 public:
  void Add(const Request& request) { requests_.push_back(request); }
  size_t Count() const { return requests_.size(); }
  bool Contains(uint32_t id) const {
    return std::ranges::find(requests_, id, &Request::id) != requests_.end();
  }

  // Replies mostly come in order, so the search ends at once.
  std::optional<Request> Take(uint32_t id) {
    const auto found = std::ranges::find(requests_, id, &Request::id);
    if (found == requests_.end()) return std::nullopt;
    const Request request = *found;
    requests_.erase(found);
    return request;
  }

 private:
  std::deque<Request> requests_;
};

// A reply as its handler sees it: the id, and the code of a STATUS, have been read.
struct Reply {
  // Ends the operation when the fields read so far were not all there.
  void CheckComplete() const;

  Request request;
  std::optional<uint32_t> status;
  Buffer& body;
};

}  // namespace kestorin
