// GetFiles, PutFiles, DeleteFiles and LoopFiles. An item is handled in steps: each may start one
// single-file operation and names the step that follows when that has ended.

#include "sftp/component.h"
#include "sftp/local_path.h"

namespace kestorin {
namespace {

constexpr int kDefaultMaxLevel = 5;
// Ends a cycle on a server whose REALPATH does not resolve links.
constexpr size_t kMaxLinkNesting = 16;

void CreateLocalDirectory(SftpWalkContext& walk) {
  if (walk.mode == WALK_GET && !CreateLocalDirectoryTree(walk.localPath, true)) {
    walk.Fail(Outcome(SFTP_ERR_LOCAL_PATH));
  }
}

// False for a link that leads back to a directory that the walk is inside of.
bool EnterLocalLink(SftpWalkContext& walk) {
  const std::optional<std::string> holder = ResolveLocalLinks(walk.LocalParent());
  const std::optional<std::string> target = ResolveLocalLinks(walk.localPath);
  if (!holder || !target) return true;  // The scan will say what is wrong.
  walk.item.trail = walk.item.trail.Through({*holder, walk.item.depth});
  return !walk.item.trail.Passes(*target);
}

}  // namespace

uint32_t CqelSFTPCom::GetFiles(const VARIANT& localDirectory, const VARIANT& remoteDirectory,
                               const VARIANT& maxLevel) {
  return StartWalk(WALK_GET, localDirectory, remoteDirectory, maxLevel);
}

uint32_t CqelSFTPCom::PutFiles(const VARIANT& localDirectory, const VARIANT& remoteDirectory,
                               const VARIANT& maxLevel) {
  return StartWalk(WALK_PUT, localDirectory, remoteDirectory, maxLevel);
}

uint32_t CqelSFTPCom::DeleteFiles(const VARIANT& remoteDirectory, const VARIANT& maxLevel) {
  return StartWalk(WALK_DELETE, MissingVariant(), remoteDirectory, maxLevel);
}

uint32_t CqelSFTPCom::LoopFiles(const VARIANT& remoteDirectory, const VARIANT& maxLevel) {
  return StartWalk(WALK_LOOP, MissingVariant(), remoteDirectory, maxLevel);
}

uint32_t CqelSFTPCom::StartWalk(WalkMode mode, const VARIANT& localDirectory,
                                const VARIANT& remoteDirectory, const VARIANT& maxLevel) {
  if (const uint32_t refusal = CheckIdle()) return refusal;
  if (walk_) return SetError(SFTP_ERR_BUSY);
  const auto walk = std::make_shared<SftpWalkContext>(
      mode, TextOf(localDirectory).value_or(WideView()),
      TextOf(remoteDirectory).value_or(WideView()), IntegerOf(maxLevel).value_or(kDefaultMaxLevel));
  if (mode != WALK_PUT && walk->remotePath.empty()) return SFTP_ERR_INVALID_ARGUMENT;
  walk->next = mode == WALK_PUT ? &CqelSFTPCom::ScanBase : &CqelSFTPCom::ListDirectory;

  const std::shared_ptr<CProxySocket> socket = socket_;
  StartAfresh();
  walk_ = walk;
  CallOnOwnThread(*socket);
  return WaitForCompletion(*socket, *walk);
}

// Runs steps until one has to wait. A second item waits for a posted message instead, so that
// neither the stack grows nor the message loop stands still during a run of items without requests.
void CqelSFTPCom::WalkStep() {
  const std::shared_ptr<SftpWalkContext> walk = walk_;
  if (!walk || std::exchange(walk->stepping, true)) return;
  bool itemTaken = false;
  while (walk_ == walk && !operation_) {
    if (abort_.exchange(false)) walk->Fail(Outcome(SFTP_ERR_ABORTED));
    if (!walk->failures.empty()) {
      ReportWalkFailure(*walk);
    } else if (walk->next) {
      (this->*std::exchange(walk->next, nullptr))(*walk);
    } else if (!std::exchange(itemTaken, true)) {
      TakeNextItem(*walk);
    } else {
      socket_->PostCallback(0, 0);
      break;
    }
  }
  walk->stepping = false;
}

void CqelSFTPCom::ReportWalkFailure(SftpWalkContext& walk) {
  Outcome failure = std::move(walk.failures.front());
  walk.failures.pop_front();
  const uint32_t answer = FireLoopError(failure);
  if (walk_.get() != &walk) return;
  // An Abort is meant for the whole walk, not for the one item that happened to notice it.
  if (failure.code == SFTP_ERR_ABORTED) return EndWalk(std::move(failure));
  if (answer == SFTP_OK) {
    lastError_ = SFTP_OK;
    return;
  }
  // The application may name a code of its own, but Done has 16 bits for it.
  if (static_cast<uint16_t>(answer) != SFTP_OK) failure.code = static_cast<uint16_t>(answer);
  EndWalk(std::move(failure));
}

void CqelSFTPCom::EndWalk(Outcome outcome) {
  const std::shared_ptr<SftpWalkContext> walk = std::exchange(walk_, nullptr);
  walk->outcome = std::move(outcome);
  FireDone(walk->outcome);
  walk->finished = true;
}

Operation CqelSFTPCom::NewWalkOperation(SftpWalkContext& walk, std::string remotePath,
                                        SftpWalkContext::Step next) {
  walk.next = next;
  walk.operation = std::make_shared<SftpTransferContext>();
  walk.operation->walkItem = true;
  walk.operation->remotePath = std::move(remotePath);
  walk.operation->localPath = walk.localPath;
  return walk.operation;
}

// A refused operation has ended with its refusal.
void CqelSFTPCom::NoteRefusal(SftpWalkContext& walk, uint32_t refusal) {
  if (refusal == SFTP_OK) return;
  walk.operation->outcome = Outcome(static_cast<uint16_t>(refusal));
  walk.operation->CloseLocalFile();
}

void CqelSFTPCom::CheckItemResult(SftpWalkContext& walk) { walk.Fail(walk.operation->outcome); }

void CqelSFTPCom::RunItemCommand(SftpWalkContext& walk, uint8_t type) {
  NoteRefusal(walk, StartCommand(NewWalkOperation(walk, walk.remotePath), type));
}

void CqelSFTPCom::TakeNextItem(SftpWalkContext& walk) {
  if (walk.TakeNextItem()) return AnnounceItem(walk);
  if (walk.TakeNextRemoval()) return RunItemCommand(walk, SSH_FXP_RMDIR);
  EndWalk(Outcome());
}

// A hostile name is not shown to the application either, which might well make a path of it.
void CqelSFTPCom::AnnounceItem(SftpWalkContext& walk) {
  const WideString remoteWide = Utf8ToWide(walk.remotePath);
  std::string local = WideToAnsi(walk.localPath);
  std::string remote = WideToAnsi(remoteWide);
  if (!walk.item.usable || std::max(local.size(), remote.size()) >= SFTP_LOOP_PATH_SIZE) {
    return walk.Fail(Outcome(SFTP_ERR_LOCAL_PATH));
  }
  const std::string shownLocal = local;
  const std::string shownRemote = remote;
  if (!FireLoopItem(local, remote, walk.item.type)) return;

  // A path that the ANSI code page cannot hold is shown with default characters. Only a path that
  // was changed is taken from the ANSI form, and not such a one: what the callback kept of it
  // would name another file.
  walk.localRewritten = local != shownLocal;
  walk.remoteRewritten = remote != shownRemote;
  const bool remoteExact = WideToExactAnsi(remoteWide) && WideToUtf8(remoteWide) == walk.remotePath;
  if ((walk.localRewritten && !WideToExactAnsi(walk.localPath)) ||
      (walk.remoteRewritten && !remoteExact)) {
    walk.ResetPaths();
    return walk.Fail(Outcome(SFTP_ERR_LOCAL_PATH));
  }
  if (walk.localRewritten) walk.localPath = AnsiToWide(local);
  if (walk.remoteRewritten) walk.remotePath = WideToUtf8(AnsiToWide(remote));
  switch (walk.item.type) {
    case ITEM_FILE:
      walk.next = &CqelSFTPCom::VisitFile;
      break;
    case ITEM_LINK:
      walk.next = &CqelSFTPCom::VisitLink;
      break;
    case ITEM_DIRECTORY:
      walk.next = walk.mode == WALK_PUT ? &CqelSFTPCom::PutDirectory : &CqelSFTPCom::VisitDirectory;
      break;
  }
}

void CqelSFTPCom::VisitFile(SftpWalkContext& walk) {
  if (walk.mode == WALK_LOOP) return;
  if (walk.mode == WALK_DELETE) return RunItemCommand(walk, SSH_FXP_REMOVE);

  const Operation operation = NewWalkOperation(walk, walk.remotePath);
  if (walk.mode == WALK_PUT) {
    operation->exactPaths = !walk.remoteRewritten;
    return NoteRefusal(walk, StartPutFile(operation, {}));
  }
  operation->exactPaths = !walk.localRewritten;
  const WideString parent = walk.LocalParent();
  if (!parent.empty() && !CreateLocalDirectoryTree(parent, true) && !walk.localRewritten) {
    return NoteRefusal(walk, SFTP_ERR_LOCAL_PATH);
  }
  NoteRefusal(walk, StartGetFile(operation, {.listedTimes = walk.item.times}));
}

void CqelSFTPCom::ScanBase(SftpWalkContext& walk) {
  if (!walk.localPath.empty() && KindOfLocalPath(walk.localPath) != PathKind::kMissing) {
    walk.ScanLocalDirectory();
  }
}

void CqelSFTPCom::PutDirectory(SftpWalkContext& walk) {
  if (walk.item.localLink && !EnterLocalLink(walk)) return;
  if (walk.MayOpen()) walk.ScanLocalDirectory();
  RunItemCommand(walk, SSH_FXP_MKDIR);
}

void CqelSFTPCom::VisitDirectory(SftpWalkContext& walk) {
  CreateLocalDirectory(walk);
  if (walk.mode == WALK_DELETE) walk.RemoveLater();
  if (walk.MayOpen()) walk.next = &CqelSFTPCom::ListDirectory;
}

void CqelSFTPCom::ListDirectory(SftpWalkContext& walk) {
  NoteRefusal(walk, StartListing(NewWalkOperation(walk, walk.remotePath), ListMode::kRecords));
}

void CqelSFTPCom::VisitLink(SftpWalkContext& walk) {
  const Operation stat = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnLinkTargetKnown);
  NoteRefusal(walk, StartStat(stat, true));
}

// Files are handled down to the last level, so only a directory there stays unopened.
void CqelSFTPCom::OnLinkTargetKnown(SftpWalkContext& walk) {
  const FileAttributes& target = walk.operation->attributes;
  walk.item.times = target.times;  // The listing gave those of the link.
  if (target.Type() != FileAttributes::kDirectoryType) return TakeLinkAsFile(walk);
  if (!walk.MayOpen()) return CreateLocalDirectory(walk);
  ResolveForLink(walk, walk.RemoteParent(), &CqelSFTPCom::OnLinkHolderResolved);
}

// For a link that opens no directory: its download fails if it leads nowhere or to a device.
void CqelSFTPCom::TakeLinkAsFile(SftpWalkContext& walk) {
  walk.item.type = ITEM_FILE;
  walk.ResetPaths();
  AnnounceItem(walk);
}

// When the server cannot resolve a path, the operation is left with the path as it was asked.
void CqelSFTPCom::ResolveForLink(SftpWalkContext& walk, std::string path,
                                 SftpWalkContext::Step next) {
  NoteRefusal(walk, StartCommand(NewWalkOperation(walk, std::move(path), next), SSH_FXP_REALPATH));
}

void CqelSFTPCom::OnLinkHolderResolved(SftpWalkContext& walk) {
  walk.item.trail = walk.item.trail.Through({walk.operation->remotePath, walk.item.depth});
  ResolveForLink(walk, walk.remotePath, &CqelSFTPCom::OnLinkResolved);
}

void CqelSFTPCom::OnLinkResolved(SftpWalkContext& walk) {
  if (walk.item.trail.Passes(walk.operation->remotePath)) return;
  if (walk.item.trail.Length() > kMaxLinkNesting) return walk.Fail(Outcome(SFTP_ERR_LOCAL_PATH));
  const Operation listing = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnLinkListed);
  NoteRefusal(walk, StartListing(listing, ListMode::kRecords));
}

void CqelSFTPCom::OnLinkListed(SftpWalkContext& walk) {
  const SftpTransferContext& listing = *walk.operation;
  if (!listing.opened && listing.outcome.code == SFTP_ERR_SERVER) return TakeLinkAsFile(walk);
  CreateLocalDirectory(walk);
  CheckItemResult(walk);
}

}  // namespace kestorin
