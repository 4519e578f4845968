// Real paths on the server, and how a path is resolved from what READLINK tells of its names. A
// real path is absolute with every link resolved: "/" for the root and "/a/b" below it, so that the
// root is a place like any other.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestorin {

std::string JoinRemote(std::string_view directory, std::string_view name);

// What READLINK's answer shows of a path.
enum class LinkAnswer {
  kLink,         // It named the target.
  kNoLink,       // It refused as it does for whatever is no link.
  kUnsupported,  // The server has no READLINK; LSTAT may tell instead.
  kUntold,       // Any other refusal says nothing either way.
};
LinkAnswer ReadLinkAnswer(bool named, uint32_t status);

// The resolution of one path, component by component from a real path, as the server's system
// would. It asks READLINK of each name that it has not been told of yet.
class PathResolution {
 public:
  enum class Progress { kDone, kAsk, kFailed };
  // What READLINK said of a real path: null when not asked yet, an empty optional for no link.
  using Lookup = std::function<const std::optional<std::string>*(const std::string&)>;

  PathResolution() = default;
  // An absolute path starts at the root, any other at `from`.
  PathResolution(std::string from, std::string_view path);

  // Goes on as far as `known` tells. kFailed for a path through too many links, as on a loop.
  Progress Continue(const Lookup& known);
  const std::string& Path() const { return path_; }    // So far; once done, the real path.
  const std::string& Asked() const { return asked_; }  // After kAsk, the path to ask about.

 private:
  std::string path_ = "/";
  std::deque<std::string> rest_;
  std::string asked_;
  size_t links_ = 0;
};

}  // namespace kestorin
