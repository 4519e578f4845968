#include "sftp/walk_context.h"

#include <algorithm>

#include "sftp/local_path.h"

namespace kestorin {
namespace {

// Millions of entries. A server that lists more at once gets a failure, not all our memory.
constexpr size_t kMaxQueuedBytes = size_t{512} << 20;

size_t Footprint(const WalkItem& item) {
  const size_t root =
      item.root ? item.root->remote.size() + item.root->local.size() * sizeof(WCHAR) : 0;
  return sizeof item + item.remote.size() + item.local.size() * sizeof(WCHAR) + root +
         item.trail.Footprint() + (item.place ? item.place->pathBytes : 0);
}

template <typename Text>
Text WithSeparator(Text path, char separator) {
  if (!path.empty() && path.back() != separator) path += separator;
  return path;
}

// Nothing when the path is not within the directory.
std::optional<ptrdiff_t> LevelsBelow(const std::string& path, const std::string& directory) {
  const std::string inner = WithSeparator(path, '/');
  const std::string outer = WithSeparator(directory, '/');
  if (outer.empty() || !inner.starts_with(outer)) return std::nullopt;
  return std::ranges::count(std::string_view(inner).substr(outer.size()), '/');
}

// What names one entry of the directory on the server: a slash or a NUL would lead elsewhere.
bool IsServerName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// A backslash is an ordinary character on most servers; on the others it must not lead upwards.
// Only a name that becomes a local path, or that the application may make one of, needs this.
bool IsPlainRemoteName(std::string_view name) {
  return IsServerName(name) &&
         std::string("\\").append(name).append("\\").find("\\..\\") == std::string::npos;
}

}  // namespace

LinkTrail LinkTrail::Through(Link link) const {
  std::vector<Link> links = links_ ? *links_ : std::vector<Link>();
  links.push_back(std::move(link));
  LinkTrail longer;
  longer.links_ = std::make_shared<const std::vector<Link>>(std::move(links));
  return longer;
}

bool LinkTrail::Passes(const std::string& target) const {
  int start = 0;
  for (size_t i = 0; i < Length(); ++i) {
    const auto& [holder, depth] = (*links_)[i];
    const std::optional<ptrdiff_t> levels = LevelsBelow(holder, target);
    if (levels && *levels < depth - start) return true;
    start = depth;
  }
  return false;
}

// The server chooses these paths, and a single queued item may be all that keeps them.
size_t LinkTrail::Footprint() const {
  size_t bytes = 0;
  for (size_t i = 0; i < Length(); ++i) bytes += (*links_)[i].holder.size();
  return bytes;
}

SftpWalkContext::SftpWalkContext(WalkMode walkMode, WideView localDirectory,
                                 WideView remoteDirectory, int maxLevel)
    : mode(walkMode),
      remotePath(WithSeparator(BackslashesToSlashes(WideToUtf8(remoteDirectory)), '/')),
      localPath(WithSeparator(SlashesToBackslashesW(WideString(localDirectory)), '\\')),
      localBase_(localPath),
      remoteBase_(remotePath),
      maxLevel_(maxLevel < 0 ? 1 : maxLevel) {}

bool SftpWalkContext::TakeNextItem() {
  for (std::deque<WalkItem>* queue : {&files_, &directories_, &links_}) {
    if (queue->empty()) continue;
    item = std::move(queue->front());
    queue->pop_front();
    queuedBytes_ -= Footprint(item);
    claimed_.clear();
    linkUntold.reset();
    ResetPaths();
    return true;
  }
  return false;
}

void SftpWalkContext::ResetPaths() {
  remotePath = RemoteRoot() + item.remote;
  localPath = LocalRoot() + item.local;
  localRewritten = remoteRewritten = false;
  rewrittenRoot_.reset();
  opened_.reset();
}

// In the reverse order of their visit, so that every directory goes before its parent.
bool SftpWalkContext::TakeNextRemoval() {
  if (removals_.empty()) return false;
  remotePath = std::move(removals_.back());
  removals_.pop_back();
  return true;
}

void SftpWalkContext::RemoveLater() {
  queuedBytes_ += sizeof remotePath + remotePath.size();
  removals_.push_back(remotePath);
}

WideString SftpWalkContext::LocalParent() const {
  return LocalRoot() + item.local.substr(0, item.local.rfind('\\') + 1);
}

WalkItem SftpWalkContext::Child(WalkItemType type, std::string_view remoteName,
                                WideView localName) {
  if (!localRewritten && !remoteRewritten) {
    return {
        .type = type,
        .remote = WithSeparator(item.remote, '/').append(remoteName),
        .local = WithSeparator(item.local, '\\').append(localName),
        .root = item.root,
        .depth = item.depth + 1,
        .trail = item.trail,
        .place = opened_,
    };
  }
  if (!rewrittenRoot_) {
    rewrittenRoot_ = std::make_shared<const WalkRoot>(
        WalkRoot{WithSeparator(remotePath, '/'), WithSeparator(localPath, '\\')});
  }
  return {
      .type = type,
      .remote = std::string(remoteName),
      .local = WideString(localName),
      .root = rewrittenRoot_,
      .depth = item.depth + 1,
      .trail = item.trail,
      .place = opened_,
  };
}

// Two remote names can mean one local file: where case does not count, or when they are no UTF-8.
bool SftpWalkContext::Claim(std::string_view remoteName, WideView localName) {
  return claimed_.try_emplace(LocalNameKey(localName), remoteName).first->second == remoteName;
}

bool SftpWalkContext::Enqueue(WalkItem entry) {
  if (queuedBytes_ + Footprint(entry) > kMaxQueuedBytes) return false;
  queuedBytes_ += Footprint(entry);
  auto& queue = entry.type == ITEM_FILE ? files_ : entry.type == ITEM_LINK ? links_ : directories_;
  queue.push_back(std::move(entry));
  return true;
}

void SftpWalkContext::AddListed(std::string_view name, const FileAttributes& attributes) {
  if (name == "." || name == "..") return;
  // By the whole type: a socket or a block device has the directory's bit too. Whatever is neither
  // a directory nor a link is a file, and its download says whether it is a regular one.
  WalkItemType type =
      attributes.Type() == FileAttributes::kDirectoryType ? ITEM_DIRECTORY : ITEM_FILE;
  // Deleting through a link would reach outside the tree.
  if (attributes.Type() == FileAttributes::kLinkType && mode != WALK_DELETE) type = ITEM_LINK;

  const WideString localName = Utf8ToWide(name);
  WalkItem entry = Child(type, name, localName);
  entry.times = attributes.times;
  // DeleteFiles has no local side: the name is only sent back to the server.
  entry.usable =
      mode == WALK_DELETE
          ? IsServerName(name)
          : IsPlainRemoteName(name) &&
                (mode != WALK_GET || (IsPlainLocalName(localName) && Claim(name, localName)));
  if (!Enqueue(std::move(entry))) throw Outcome(SFTP_ERR_NOT_ENOUGH_MEMORY);
}

void SftpWalkContext::ScanLocalDirectory() {
  const auto entries = ReadLocalDirectory(localPath);
  if (!entries) return Fail(Outcome(SFTP_ERR_LOCAL_OPEN));
  for (const LocalEntry& found : *entries) {
    const std::string remoteName = WideToUtf8(found.name);
    WalkItem entry = Child(found.directory ? ITEM_DIRECTORY : ITEM_FILE, remoteName, found.name);
    entry.localLink = found.link;
    // A name that UTF-8 cannot hold would arrive as another, perhaps that of its neighbour.
    entry.usable = IsPlainLocalName(found.name) && Utf8ToWide(remoteName) == found.name;
    if (!Enqueue(std::move(entry))) return Fail(Outcome(SFTP_ERR_NOT_ENOUGH_MEMORY));
  }
}

void SftpWalkContext::Fail(Outcome result) {
  if (result.code != SFTP_OK) failures.push_back(std::move(result));
}

void SftpWalkContext::OpenPlace(std::optional<std::string> realPath) {
  RemotePlace place{.up = item.place};
  if (realPath) {
    place.path = std::move(*realPath);
  } else if (!item.place || remoteRewritten) {
    place.path = remotePath;
    place.named = true;
  } else {
    place.name = item.remote.substr(item.remote.rfind('/') + 1);
  }
  place.pathBytes = (item.place ? item.place->pathBytes : 0) + place.path.size();
  opened_ = std::make_shared<const RemotePlace>(std::move(place));
}

const RemotePlace* SftpWalkContext::UnresolvedPlace() const {
  for (const RemotePlace* place = item.place.get(); place; place = place->up.get()) {
    if (place->named && !resolvedPlaces_.contains(place->path)) return place;
  }
  return nullptr;
}

std::optional<std::string> SftpWalkContext::ResolvedPlace(const std::string& named) const {
  const auto resolved = resolvedPlaces_.find(named);
  if (resolved == resolvedPlaces_.end()) return std::nullopt;
  return resolved->second;
}

void SftpWalkContext::NoteResolved(const std::string& named, std::string realPath) {
  queuedBytes_ += named.size() + realPath.size();
  resolvedPlaces_.try_emplace(named, std::move(realPath));
}

// Each holder's path is its holder's and its name, down from the nearest one whose path is known.
std::optional<std::string> SftpWalkContext::HolderPath() const {
  std::vector<const RemotePlace*> chain;
  for (const RemotePlace* place = item.place.get(); place; place = place->up.get()) {
    chain.push_back(place);
    if (!place->path.empty()) break;
  }
  if (chain.empty() || chain.back()->path.empty()) return std::nullopt;
  std::string path = chain.back()->path;
  if (chain.back()->named) {
    const auto resolved = resolvedPlaces_.find(path);
    if (resolved == resolvedPlaces_.end()) return std::nullopt;
    path = resolved->second;
  }
  for (auto below = chain.rbegin() + 1; below != chain.rend(); ++below) {
    path = JoinRemote(path, (*below)->name);
  }
  return path;
}

// From the base down, each place's real path is its own or its holder's and its name.
bool SftpWalkContext::LeadsBack(const std::string& realPath) const {
  std::vector<const RemotePlace*> chain;
  for (const RemotePlace* place = item.place.get(); place; place = place->up.get()) {
    chain.push_back(place);
  }
  std::string path;
  for (auto place = chain.rbegin(); place != chain.rend(); ++place) {
    if ((*place)->path.empty()) {
      path = JoinRemote(path, (*place)->name);
    } else if (!(*place)->named) {
      path = (*place)->path;
    } else if (const auto resolved = resolvedPlaces_.find((*place)->path);
               resolved != resolvedPlaces_.end()) {
      path = resolved->second;
    } else {
      return true;  // Not known, so not to be trusted.
    }
    if (path == realPath) return true;
  }
  return false;
}

const std::optional<std::string>* SftpWalkContext::KnownLink(const std::string& realPath) const {
  const auto known = readLinks_.find(realPath);
  return known == readLinks_.end() ? nullptr : &known->second;
}

void SftpWalkContext::NoteLink(const std::string& realPath, std::optional<std::string> target) {
  queuedBytes_ += realPath.size() + target.value_or("").size();
  readLinks_.try_emplace(realPath, std::move(target));
}

}  // namespace kestorin
