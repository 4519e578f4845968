// What a walk over a tree has still to do. Files go first, then directories breadth-first, then
// links. Names come from outside, so here is where they are checked.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sftp/operation.h"
#include "sftp/remote_path.h"

namespace kestorin {

class CqelSFTPCom;

enum WalkMode { WALK_LOOP, WALK_DELETE, WALK_PUT, WALK_GET };

enum WalkItemType : uint32_t {
  ITEM_DIRECTORY = SFTP_ITEM_DIRECTORY,
  ITEM_LINK = SFTP_ITEM_LINK,
  ITEM_FILE = SFTP_ITEM_FILE,
};

// The local links through which an item of PutFiles was reached. From the base or the target of one
// link to the next link the walk only descends, so these few paths tell every directory that it is
// inside of.
class LinkTrail {
 public:
  struct Link {
    std::string holder;  // The real path of the directory that holds it.
    int depth;
  };

  LinkTrail Through(Link link) const;
  // Whether the real path `target` is one of the directories on the way to the last link.
  bool Passes(const std::string& target) const;
  size_t Length() const { return links_ ? links_->size() : 0; }
  size_t Footprint() const;

 private:
  std::shared_ptr<const std::vector<Link>> links_;
};

// A directory that the walk has opened on the server. Its real path, with every link resolved, is
// what tells whether a link leads back into it; servers whose REALPATH only cleans the text do not
// give it, so the walk works it out from what READLINK says of each name that may be a link.
struct RemotePlace {
  std::shared_ptr<const RemotePlace> up;  // The directory that holds it; null for the base.
  std::string name = {};                  // Its name there, when `path` is empty.
  std::string path = {};  // Its real path; or, when `named`, the path by which it was named.
  bool named = false;
  // Of the paths on the way down to it. The server chooses them, and a single queued item may be
  // all that keeps them.
  size_t pathBytes = 0;
};

// Where the contents of a directory go once LoopItem has rewritten its paths: the entries were
// listed or scanned there, so their names mean something only there.
struct WalkRoot {
  std::string remote;  // With its separator, like the bases.
  WideString local;
};

struct WalkItem {
  WalkItemType type = ITEM_DIRECTORY;
  std::string remote = {};  // Below the root, with slashes: the very bytes that the server listed.
  WideString local = {};    // Below the root, with backslashes.
  std::shared_ptr<const WalkRoot> root = {};  // Null for the bases of the walk.
  int depth = 0;                              // 1 for the entries of the base.
  FileTimes times = {};
  LinkTrail trail = {};                           // Of local links.
  std::shared_ptr<const RemotePlace> place = {};  // Null for the bases of the walk.
  std::optional<std::string> linkTarget = {};     // Once READLINK has told it.
  bool localLink = false;
  bool usable = true;  // False when its name is not one plain path component.
};

class SftpWalkContext : public Completion {
 public:
  using Step = void (CqelSFTPCom::*)(SftpWalkContext&);

  SftpWalkContext(WalkMode walkMode, WideView localDirectory, WideView remoteDirectory,
                  int maxLevel);

  // Make the next item the current one; false when none is left.
  bool TakeNextItem();
  bool TakeNextRemoval();
  // Undoes what LoopItem has rewritten.
  void ResetPaths();
  // Whether the contents of the current item are within the depth limit.
  bool MayOpen() const { return maxLevel_ == 0 || item.depth < maxLevel_; }
  // The local directory that holds the current item, with its separator; empty for the working
  // directory. It follows a rewritten parent.
  WideString LocalParent() const;

  // These two queue the entries of the current item, read at its paths as LoopItem left them.
  // AddListed throws an Outcome when there is no room.
  void AddListed(std::string_view name, const FileAttributes& attributes);
  void ScanLocalDirectory();
  void RemoveLater();

  // Queues a failure for LoopError; a success is ignored.
  void Fail(Outcome result);

  // Real paths are those of remote_path.h.
  // Opens the current item at the real path given, or, when there is none, below its holder or
  // at its rewritten path. The entries listed next are held by it.
  void OpenPlace(std::optional<std::string> realPath = std::nullopt);
  // The real path of the directory that holds the current item; nothing while a path named by
  // the caller or by LoopItem, which the second gives, has yet to be resolved.
  std::optional<std::string> HolderPath() const;
  const RemotePlace* UnresolvedPlace() const;
  void NoteResolved(const std::string& named, std::string realPath);
  // Whether the real path is the base or a directory that the current item is inside of.
  bool LeadsBack(const std::string& realPath) const;
  // What READLINK said of a real path: nothing when not asked yet, an empty optional for no link.
  const std::optional<std::string>* KnownLink(const std::string& realPath) const;
  void NoteLink(const std::string& realPath, std::optional<std::string> target);

  // The resolution of one path, which waits for one READLINK at a time, and what follows it.
  PathResolution resolution;
  Step afterResolution = nullptr;
  // A path named by the caller or by LoopItem, being resolved, and what follows then.
  std::string resolvingNamed;
  Step afterNamed = nullptr;
  bool resolvingWorkingDirectory = false;
  bool readLinkUnsupported = false;  // Once the server has answered so.
  // A directory opened along with its READLINK, until it is listed or closed.
  struct HeldDirectory {
    std::string path;
    std::optional<std::string> handle;
    std::optional<uint32_t> refusal;  // The status of an OPENDIR that failed.
  };
  std::optional<HeldDirectory> held;
  // Why neither READLINK nor LSTAT told whether the current directory is a link.
  std::optional<Outcome> linkUntold;
  std::optional<std::string> ResolvedPlace(const std::string& named) const;

  const WalkMode mode;
  WalkItem item;  // At first the base itself.
  // The whole paths of that item, which LoopItem may have rewritten.
  std::string remotePath;
  WideString localPath;
  bool localRewritten = false;
  bool remoteRewritten = false;

  Step next = nullptr;  // What follows for this item; null when it is finished.
  Operation operation;  // The last one started for it.
  std::deque<Outcome> failures;
  bool stepping = false;

 private:
  WalkItem Child(WalkItemType type, std::string_view remoteName, WideView localName);
  bool Claim(std::string_view remoteName, WideView localName);
  [[nodiscard]] bool Enqueue(WalkItem entry);
  const std::string& RemoteRoot() const { return item.root ? item.root->remote : remoteBase_; }
  const WideString& LocalRoot() const { return item.root ? item.root->local : localBase_; }

  WideString localBase_;
  std::string remoteBase_;
  int maxLevel_;
  std::deque<WalkItem> files_;
  std::deque<WalkItem> directories_;
  std::deque<WalkItem> links_;
  std::vector<std::string> removals_;
  std::map<WideString, std::string> claimed_;  // Local names taken in the directory being listed.
  std::shared_ptr<const WalkRoot> rewrittenRoot_;      // Of the current item, once it has children.
  std::shared_ptr<const RemotePlace> opened_;          // Likewise.
  std::map<std::string, std::string> resolvedPlaces_;  // Real paths by the paths named.
  std::map<std::string, std::optional<std::string>> readLinks_;
  size_t queuedBytes_ = 0;
};

}  // namespace kestorin
