// GetFiles, PutFiles, DeleteFiles and LoopFiles. An item is handled in steps: each may start one
// single-file operation and names the step that follows when that has ended.

#include "sftp/component.h"
#include "sftp/local_path.h"

namespace kestorin {
namespace {

constexpr int kDefaultMaxLevel = 5;
// The base and the paths that LoopItem gives are named from where the server starts.
constexpr std::string_view kWorkingDirectory = ".";

std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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

// A directory below a followed link may be one that the walk is inside of, as `T/par -> ..` lists
// T: its real path, where the walk knows it without asking, says so.
bool ReachedAgain(const SftpWalkContext& walk) {
  const std::optional<std::string> holder = walk.HolderPath();
  return holder && walk.LeadsBack(JoinRemote(*holder, LastName(walk.item.remote)));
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
  CloseHeldDirectory(*walk);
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
  CloseHeldDirectory(walk);  // One that LoopItem skipped or rewrote.
  if (walk.TakeNextItem()) {
    return MayBeLink(walk) && !ReachedAgain(walk) ? InspectItem(walk) : AnnounceItem(walk);
  }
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
  // Read as it came, a byte that is no character would become U+FFFD and name that file instead.
  // So a changed path is refused as a text argument is.
  if ((walk.localRewritten && !IsWellFormed(CP_THREAD_ACP, local)) ||
      (walk.remoteRewritten && !IsWellFormed(CP_THREAD_ACP, remote))) {
    walk.ResetPaths();
    return walk.Fail(Outcome(SFTP_ERR_INVALID_ARGUMENT));
  }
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

// The attributes that a listing gives do not tell a link from its target on every server, and on
// some neither does LSTAT. READLINK does, and only for a link.
bool CqelSFTPCom::MayBeLink(const SftpWalkContext& walk) {
  return walk.mode != WALK_PUT && walk.item.type == ITEM_DIRECTORY && walk.item.usable &&
         (walk.mode == WALK_DELETE || walk.MayOpen());
}

// A server without READLINK has only LSTAT to tell, so once it has said so, only that is asked.
void CqelSFTPCom::InspectItem(SftpWalkContext& walk) {
  walk.linkUntold.reset();
  if (walk.readLinkUnsupported) return InspectType(walk);
  const Operation readLink = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnInspected);
  // Nothing is opened for a path that LoopItem could not be shown, which fails unannounced.
  const bool showable =
      std::max(walk.remotePath.size(), walk.localPath.size() * 3) < SFTP_LOOP_PATH_SIZE;
  NoteRefusal(walk, StartInspection(readLink, walk.MayOpen() && !walk.remoteRewritten && showable));
}

void CqelSFTPCom::OnInspected(SftpWalkContext& walk) {
  const SftpTransferContext& readLink = *walk.operation;
  if (readLink.outcome.code != SFTP_OK) return walk.Fail(readLink.outcome);
  const LinkAnswer answer = ReadLinkAnswer(readLink.linkTarget.has_value(), readLink.linkStatus);
  if (answer != LinkAnswer::kNoLink) CloseHeldDirectory(walk);
  switch (answer) {
    case LinkAnswer::kLink:
      walk.item.linkTarget = readLink.linkTarget;
      return TakeAsLink(walk);
    case LinkAnswer::kNoLink:
      return TakeAsDirectory(walk);
    case LinkAnswer::kUnsupported:
      walk.readLinkUnsupported = true;
      return InspectType(walk);
    case LinkAnswer::kUntold:
      walk.linkUntold = UntoldLink(readLink.linkStatus);
      return TakeAsDirectory(walk);
  }
}

void CqelSFTPCom::InspectType(SftpWalkContext& walk) {
  const Operation lstat = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnTypeInspected);
  NoteRefusal(walk, StartStat(lstat, false));
}

// LSTAT that fails, or that gives no type, tells nothing either.
void CqelSFTPCom::OnTypeInspected(SftpWalkContext& walk) {
  const SftpTransferContext& lstat = *walk.operation;
  const uint32_t type = lstat.attributes.Type();
  if (lstat.outcome.code == SFTP_OK && type == FileAttributes::kLinkType) return TakeAsLink(walk);
  if (lstat.outcome.code != SFTP_OK) {
    walk.linkUntold = lstat.outcome;
  } else if (type != FileAttributes::kDirectoryType) {
    walk.linkUntold = Outcome(SFTP_ERR_SERVER);
  }
  TakeAsDirectory(walk);
}

// DeleteFiles removes a link as a file; the other walks follow it as the link that it is.
void CqelSFTPCom::TakeAsLink(SftpWalkContext& walk) {
  walk.item.type = walk.mode == WALK_DELETE ? ITEM_FILE : ITEM_LINK;
  if (!walk.remoteRewritten) return AnnounceItem(walk);
  walk.next = walk.mode == WALK_DELETE ? &CqelSFTPCom::VisitFile : &CqelSFTPCom::VisitLink;
}

void CqelSFTPCom::TakeAsDirectory(SftpWalkContext& walk) {
  if (!walk.remoteRewritten) return AnnounceItem(walk);
  EnterDirectory(walk);
}

// A path that LoopItem has rewritten is looked at again.
void CqelSFTPCom::VisitDirectory(SftpWalkContext& walk) {
  if (walk.remoteRewritten && MayBeLink(walk)) return InspectItem(walk);
  EnterDirectory(walk);
}

// A directory that may be a link is not emptied, since that could reach outside the tree; the
// other walks stay inside their local folder whatever it is.
void CqelSFTPCom::EnterDirectory(SftpWalkContext& walk) {
  if (!walk.remoteRewritten && ReachedAgain(walk)) return;
  if (walk.mode == WALK_DELETE && walk.linkUntold) {
    return walk.Fail(*std::exchange(walk.linkUntold, std::nullopt));
  }
  CreateLocalDirectory(walk);
  if (walk.mode == WALK_DELETE) walk.RemoveLater();
  if (walk.MayOpen()) walk.next = &CqelSFTPCom::ListDirectory;
}

void CqelSFTPCom::ListDirectory(SftpWalkContext& walk) {
  walk.OpenPlace();
  if (walk.held && walk.held->path == walk.remotePath) {
    SftpWalkContext::HeldDirectory held = std::move(*std::exchange(walk.held, std::nullopt));
    if (held.refusal) return walk.Fail(SetServerStatus(*held.refusal));
    return NoteRefusal(walk, StartListingAt(NewWalkOperation(walk, walk.remotePath), *held.handle));
  }
  CloseHeldDirectory(walk);
  NoteRefusal(walk, StartListing(NewWalkOperation(walk, walk.remotePath), ListMode::kRecords));
}

// Between operations, so that no operation waits for the answer.
void CqelSFTPCom::CloseHeldDirectory(SftpWalkContext& walk) {
  const std::optional<SftpWalkContext::HeldDirectory> held = std::exchange(walk.held, std::nullopt);
  if (!held || !held->handle || operation_ || !socket_ || !socket_->IsOpen()) return;
  SendPathRequest(SSH_FXP_CLOSE, SftpRequestKind::kClose, *held->handle);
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
  CheckLink(walk);
}

// For a link that opens no directory: its download fails if it leads nowhere or to a device.
void CqelSFTPCom::TakeLinkAsFile(SftpWalkContext& walk) {
  walk.item.type = ITEM_FILE;
  walk.ResetPaths();
  AnnounceItem(walk);
}

// The link's target, resolved in the real path of its holder, is compared with the real paths of
// the directories that the walk is inside of. A path that LoopItem gave is resolved as a whole.
void CqelSFTPCom::CheckLink(SftpWalkContext& walk) {
  if (!walk.item.linkTarget && walk.readLinkUnsupported) {
    return walk.Fail(UntoldLink(SFTP_STATUS_UNSUPPORTED));
  }
  if (const RemotePlace* named = walk.UnresolvedPlace()) {
    return ResolveNamed(walk, named->path, &CqelSFTPCom::CheckLink);
  }
  if (walk.remoteRewritten) return ResolveNamed(walk, walk.remotePath, &CqelSFTPCom::OpenLink);
  if (!walk.item.linkTarget) {
    const Operation readLink = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnLinkRead);
    return NoteRefusal(walk, StartCommand(readLink, SSH_FXP_READLINK));
  }
  const std::string holder = walk.HolderPath().value_or("/");
  walk.NoteLink(JoinRemote(holder, LastName(walk.item.remote)), walk.item.linkTarget);
  Resolve(walk, holder, LastName(walk.item.remote), &CqelSFTPCom::OpenLink);
}

// Where a link leads cannot be told without its target, so such a link is not opened.
void CqelSFTPCom::OnLinkRead(SftpWalkContext& walk) {
  const SftpTransferContext& readLink = *walk.operation;
  if (readLink.outcome.code != SFTP_OK) return walk.Fail(readLink.outcome);
  if (!readLink.linkTarget) {
    walk.readLinkUnsupported |= readLink.linkStatus == SFTP_STATUS_UNSUPPORTED;
    return walk.Fail(UntoldLink(readLink.linkStatus));
  }
  walk.item.linkTarget = readLink.linkTarget;
  CheckLink(walk);
}

void CqelSFTPCom::OpenLink(SftpWalkContext& walk) {
  if (walk.LeadsBack(walk.resolution.Path())) return;
  walk.OpenPlace(walk.resolution.Path());
  const Operation listing = NewWalkOperation(walk, walk.remotePath, &CqelSFTPCom::OnLinkListed);
  NoteRefusal(walk, StartListing(listing, ListMode::kRecords));
}

// A path named from the working directory needs the real path of that first.
void CqelSFTPCom::ResolveNamed(SftpWalkContext& walk, std::string named,
                               SftpWalkContext::Step then) {
  walk.resolvingNamed = std::move(named);
  walk.afterNamed = then;
  const std::string_view path = walk.resolvingNamed;
  if (path.starts_with('/')) return Resolve(walk, "/", path, &CqelSFTPCom::OnNamedResolved);
  if (const auto start = walk.ResolvedPlace(std::string(kWorkingDirectory))) {
    return Resolve(walk, *start, path, &CqelSFTPCom::OnNamedResolved);
  }
  const Operation realPath = NewWalkOperation(walk, std::string(kWorkingDirectory),
                                              &CqelSFTPCom::OnWorkingDirectoryAnswered);
  NoteRefusal(walk, StartCommand(realPath, SSH_FXP_REALPATH));
}

// Even the answer may name links, on a server that only cleans the text.
void CqelSFTPCom::OnWorkingDirectoryAnswered(SftpWalkContext& walk) {
  const SftpTransferContext& realPath = *walk.operation;
  if (realPath.outcome.code != SFTP_OK) return walk.Fail(realPath.outcome);
  walk.resolvingWorkingDirectory = true;
  Resolve(walk, "/", realPath.remotePath, &CqelSFTPCom::OnNamedResolved);
}

void CqelSFTPCom::OnNamedResolved(SftpWalkContext& walk) {
  if (std::exchange(walk.resolvingWorkingDirectory, false)) {
    walk.NoteResolved(std::string(kWorkingDirectory), walk.resolution.Path());
    return ResolveNamed(walk, walk.resolvingNamed, walk.afterNamed);
  }
  walk.NoteResolved(walk.resolvingNamed, walk.resolution.Path());
  (this->*walk.afterNamed)(walk);
}

// Component by component from a real path (draft-ietf-secsh-filexfer-02, section 6.10).
void CqelSFTPCom::Resolve(SftpWalkContext& walk, std::string from, std::string_view path,
                          SftpWalkContext::Step then) {
  walk.resolution = PathResolution(std::move(from), path);
  walk.afterResolution = then;
  ContinueResolving(walk);
}

void CqelSFTPCom::ContinueResolving(SftpWalkContext& walk) {
  const auto known = [&walk](const std::string& path) { return walk.KnownLink(path); };
  switch (walk.resolution.Continue(known)) {
    case PathResolution::Progress::kAsk: {
      const Operation readLink =
          NewWalkOperation(walk, walk.resolution.Asked(), &CqelSFTPCom::OnResolvingLinkRead);
      return NoteRefusal(walk, StartCommand(readLink, SSH_FXP_READLINK));
    }
    case PathResolution::Progress::kFailed:
      return walk.Fail(Outcome(SFTP_ERR_REMOTE_PATH));
    case PathResolution::Progress::kDone:
      return (this->*walk.afterResolution)(walk);
  }
}

// A name of which READLINK does not tell whether it is a link leaves the path unknown.
void CqelSFTPCom::OnResolvingLinkRead(SftpWalkContext& walk) {
  const SftpTransferContext& readLink = *walk.operation;
  if (readLink.outcome.code != SFTP_OK) return walk.Fail(readLink.outcome);
  switch (ReadLinkAnswer(readLink.linkTarget.has_value(), readLink.linkStatus)) {
    case LinkAnswer::kLink:
    case LinkAnswer::kNoLink:
      walk.NoteLink(walk.resolution.Asked(), readLink.linkTarget);
      return ContinueResolving(walk);
    case LinkAnswer::kUnsupported:
      walk.readLinkUnsupported = true;
      return walk.Fail(UntoldLink(readLink.linkStatus));
    case LinkAnswer::kUntold:
      return walk.Fail(UntoldLink(readLink.linkStatus));
  }
}

Outcome CqelSFTPCom::UntoldLink(uint32_t status) {
  if (status == SFTP_STATUS_OK) return Outcome(SFTP_ERR_REMOTE_PATH);
  return SetServerStatus(status);
}

void CqelSFTPCom::OnLinkListed(SftpWalkContext& walk) {
  const SftpTransferContext& listing = *walk.operation;
  if (!listing.opened && listing.outcome.code == SFTP_ERR_SERVER) return TakeLinkAsFile(walk);
  CreateLocalDirectory(walk);
  CheckItemResult(walk);
}

}  // namespace kestorin
