#include "sftp/remote_path.h"

#include <algorithm>
#include <vector>

#include <kestorin/sftp.h>

#include "sftp/requests.h"

namespace kestorin {
namespace {

// A system follows no more links in one path, so beyond them the server could not open it either.
constexpr size_t kMaxLinksInPath = 40;

void PushComponents(std::deque<std::string>& rest, std::string_view path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

}  // namespace

std::string JoinRemote(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  return path.append(name);
}

// readlink() refuses whatever is no link with EINVAL. OpenSSH's sftp-server, which Dropbear runs
// too, sends that as BAD_MESSAGE, AsyncSSH as FAILURE (draft-ietf-secsh-filexfer-02, section 7).
// A name that is missing or out of reach shows nothing.
LinkAnswer ReadLinkAnswer(bool named, uint32_t status) {
  if (named) return LinkAnswer::kLink;
  if (status == SFTP_STATUS_FAILURE || status == SFTP_STATUS_BAD_MESSAGE) {
    return LinkAnswer::kNoLink;
  }
  if (status == SFTP_STATUS_UNSUPPORTED) return LinkAnswer::kUnsupported;
  return LinkAnswer::kUntold;
}

PathResolution::PathResolution(std::string from, std::string_view path) {
  if (!path.starts_with('/') && from.starts_with('/')) path_ = std::move(from);
  PushComponents(rest_, path);
}

PathResolution::Progress PathResolution::Continue(const Lookup& known) {
  while (!rest_.empty()) {
    std::string part = std::move(rest_.front());
    rest_.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path_.resize(std::max<size_t>(path_.rfind('/'), 1));
      continue;
    }
    std::string candidate = JoinRemote(path_, part);
    const std::optional<std::string>* target = known(candidate);
    if (!target) {
      rest_.push_front(std::move(part));
      asked_ = std::move(candidate);
      return Progress::kAsk;
    }
    if (!*target) {
      path_ = std::move(candidate);
      continue;
    }
    if (++links_ > kMaxLinksInPath || (*target)->size() > kMaxPath) return Progress::kFailed;
    if ((*target)->starts_with('/')) path_.erase(1);  // Back to the root.
    PushComponents(rest_, **target);
  }
  return Progress::kDone;
}

}  // namespace kestorin
