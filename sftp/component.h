// The object behind every handle: its properties, its connection and the SFTP operations. Each
// subject has its own source file, named above its group of members.
//
// Any event may call any method, Disconnect and Destroy included. What makes that safe is shared
// ownership: an export holds the component, a notification holds the socket and through it the
// component, and the dispatcher holds the operation. So nothing is freed under running code, which
// after an event only has to ask whether its operation IsRunning. Calls from other threads come in
// only where an event could have made them: see TurnLock.
#pragma once

#include <kestorin/sftp.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Component/proxy/proxy_socket.h"
#include "sftp/operation.h"
#include "sftp/time_zone.h"
#include "sftp/transfer_meter.h"
#include "sftp/variant.h"
#include "sftp/wait_clock.h"
#include "sftp/walk_context.h"

namespace kestorin {

// The values index kStateTexts in component.cpp, so a new state needs its text at the same
// position there.
enum ConnectionState : uint32_t {
  STATE_DISCONNECTED = SFTP_STATE_DISCONNECTED,
  STATE_CONNECTING = SFTP_STATE_CONNECTING,
  STATE_AUTHENTICATING = SFTP_STATE_AUTHENTICATING,
  STATE_CONNECTED = SFTP_STATE_CONNECTED,
  STATE_RECEIVING = SFTP_STATE_RECEIVING,
  STATE_SENDING = SFTP_STATE_SENDING,
  STATE_EXECUTING = SFTP_STATE_EXECUTING,
  STATE_RAW_FILE = SFTP_STATE_RAW_FILE,
  STATE_SETTING_TIME = SFTP_STATE_SETTING_TIME,
};

// Work enters from two sides. The application calls the public methods, which check, prepare an
// Operation and pass it to Run. The socket and the session call the overrides of SessionOwner,
// through which replies and the end of a connection arrive. The answers go back to the application
// through Raise and the Fire methods, and through the properties that it reads.
class CqelSFTPCom final : public SessionOwner, public std::enable_shared_from_this<CqelSFTPCom> {
 public:
  // component.cpp. The component owns itself from Create to Destroy.
  static CqelSFTPCom* Create(const SftpEvents* events);
  // The caller gives up its handle here. The object itself may live a little longer, for as long
  // as running code still shares it, but it raises no more events.
  void Destroy();

  uint32_t GetState() const { return state_; }
  CComBSTR2 GetStateText(const VARIANT& state) const;
  // Keeps the low 16 bits of a 32-bit code: 0x00012345 would read as 0x2345.
  uint16_t GetLastError() const { return static_cast<uint16_t>(lastError_); }
  const std::string& LastErrorText() const { return errorText_; }
  static CComBSTR2 GetErrorText(uint16_t code);
  // Gives back the code it stores, so that a method can refuse with `return SetError(code)`.
  uint32_t SetError(uint32_t code);
  uint16_t GetServerErrorCode() const { return serverErrorCode_; }
  const CComBSTR2& GetServerErrorText() const { return serverErrorText_; }

  // properties.cpp. A setter that answers a code can refuse.
  const CComBSTR2& GetHostname() const { return settings_.hostname; }
  uint32_t SetHostname(const CComBSTR2& value);
  uint32_t GetPort() const { return port_; }
  uint32_t SetPort(uint32_t value);
  bool GetUseIPv6() const { return useIPv6_; }
  void SetUseIPv6(bool value) { useIPv6_ = value; }
  const CComBSTR2& GetLogin() const { return settings_.login; }
  void SetLogin(const CComBSTR2& value) { settings_.login = value; }
  const CComBSTR2& GetPassword() const { return settings_.password; }
  void SetPassword(const CComBSTR2& value) { settings_.password = value; }
  uint32_t GetPrivateKey(VARIANT& empty);
  uint32_t SetPrivateKey(const VARIANT& value);
  uint32_t GetAuthentication() const { return settings_.authentication; }
  void SetAuthentication(uint32_t value) { settings_.authentication = value; }
  const CComBSTR2& GetClientName() const { return settings_.clientName; }
  void SetClientName(const CComBSTR2& value) { settings_.clientName = value; }
  int16_t GetTimeout() const { return timeout_; }
  void SetTimeout(int16_t value) { timeout_ = value; }
  int16_t GetKeepAlives() const { return keepAlives_; }
  void SetKeepAlives(int16_t value) { keepAlives_ = value; }
  uint16_t GetCompression() const { return settings_.compression; }
  uint32_t SetCompression(uint16_t value);

  uint32_t GetProxyType() const { return proxy_.type; }
  void SetProxyType(uint32_t value) { proxy_.type = value; }
  const CComBSTR2& GetProxyHostname() const { return proxy_.hostname; }
  void SetProxyHostname(const CComBSTR2& value) { proxy_.hostname = value; }
  uint32_t GetProxyPort() const { return proxy_.port; }
  void SetProxyPort(uint32_t value) { proxy_.port = value; }
  const CComBSTR2& GetProxyLogin() const { return proxy_.login; }
  void SetProxyLogin(const CComBSTR2& value) { proxy_.login = value; }
  const CComBSTR2& GetProxyPassword() const { return proxy_.password; }
  void SetProxyPassword(const CComBSTR2& value) { proxy_.password = value; }

  bool GetBlocking() const { return blocking_; }
  void SetBlocking(bool value) { blocking_ = value; }
  bool GetResume() const { return resume_; }
  void SetResume(bool value) { resume_ = value; }
  bool GetPreserveFileTime() const { return preserveFileTime_; }
  void SetPreserveFileTime(bool value) { preserveFileTime_ = value; }
  uint32_t GetTransferMode() const { return transferMode_; }
  void SetTransferMode(uint32_t value) { transferMode_ = value; }
  uint32_t GetBufferSize() const { return bufferSize_; }
  uint32_t SetBufferSize(uint32_t value);
  uint32_t GetMaxLookAhead() const { return maxLookAhead_; }
  void SetMaxLookAhead(uint32_t value) { maxLookAhead_ = value; }
  int32_t GetMaxTransferRate() const { return maxTransferRate_; }
  void SetMaxTransferRate(int32_t value);
  uint32_t GetTimezone() const { return timezone_; }
  void SetTimezone(uint32_t value) { timezone_ = value; }
  const CComBSTR2& GetLocalPath() const { return operationLocalPath_; }
  void SetLocalPath(const CComBSTR2& value) { operationLocalPath_ = value; }
  const CComBSTR2& GetRemotePath() const { return remotePath_; }
  // Sets both copies. The getter answers from remotePath_, while operationRemotePath_ stands
  // beside operationLocalPath_ among the values of the operation.
  void SetRemotePath(const CComBSTR2& value) { operationRemotePath_ = remotePath_ = value; }
  uint32_t GetTag(VARIANT& initialised);
  uint32_t SetTag(const VARIANT& value);

  const CComBSTR2& GetMyHostname() const { return myHostname_; }
  void SetMyHostname(const CComBSTR2& value) { myHostname_ = value; }
  const CComBSTR2& GetMyIP() const { return myIP_; }
  void SetMyIP(const CComBSTR2& value) { myIP_ = value; }
  // Returned by value, unlike its neighbours, because listItem_ is a plain wide string that has to
  // be wrapped for the caller.
  CComBSTR2 GetListItem() const { return CComBSTR2(WideView(listItem_)); }
  void SetListItem(const CComBSTR2& value) { listItem_ = value.View(); }
  const CComBSTR2& GetRemoteIdentification() const { return remoteIdentification_; }
  const CComBSTR2& GetHostFingerprint() const { return hostFingerprint_; }
  const CComBSTR2& GetExtensions() const { return extensions_; }
  uint32_t GetTransferTime() const { return meter_.Seconds(); }
  uint32_t GetTransferRate() const { return meter_.BytesPerSecond(); }
  CComBSTR2 GetVersion() const;

  // Places in the interface that hold no function.
  uint32_t SetContinueFlag(bool) { return SFTP_ERR_FAIL; }
  // Answers success and does nothing, where SetContinueFlag answers failure. Callers can see the
  // difference, so the two must not be merged.
  uint32_t ReservedA() { return SFTP_OK; }
  uint32_t ReservedB() { return SFTP_OK; }

  // algorithm_lists.cpp
  uint32_t GetEncryption() const { return encryption_; }
  // Replaces the whole encryptionList. An application that wants its own list must therefore call
  // this first and SetEncryptionList after it.
  void SetEncryption(uint32_t value);
  const CComBSTR2& GetEncryptionList() const { return settings_.encryptionList; }
  // Stored as it comes, without a check of the names. It lasts until the next SetEncryption or the
  // next successful SetFIPS.
  void SetEncryptionList(const CComBSTR2& value) { settings_.encryptionList = value; }
  const CComBSTR2& GetHMacList() const { return settings_.hmacList; }
  // A successful SetFIPS replaces this list as well; SetEncryption leaves it alone.
  void SetHMacList(const CComBSTR2& value) { settings_.hmacList = value; }
  const CComBSTR2& GetKeyExchangeList() const { return settings_.keyExchangeList; }
  void SetKeyExchangeList(const CComBSTR2& value) { settings_.keyExchangeList = value; }
  const CComBSTR2& GetKeySignatureList() const { return settings_.keySignatureList; }
  void SetKeySignatureList(const CComBSTR2& value) { settings_.keySignatureList = value; }
  const CComBSTR2& GetFIPS() const { return fipsPath_; }
  uint32_t SetFIPS(const CComBSTR2& path);
  uint32_t GetFingerprintType() const { return settings_.fingerprintType; }
  // Refuses MD5 when this component has a FIPS path and that mode is active. Both must hold, and a
  // refusal leaves the old type in place.
  uint32_t SetFingerprintType(uint32_t value);

  // connection.cpp
  uint32_t Connect(const VARIANT& host, const VARIANT& port);
  void Disconnect();
  // Only raises a flag: it neither sends anything nor waits. The work ends later, when the code
  // that runs it looks at the flag, so the operation may still be under way when this returns.
  void Abort() { abort_ = true; }

  // download.cpp, upload.cpp and transfer_forms.cpp
  uint32_t GetFile(const VARIANT& localPath, const VARIANT& remotePath);
  uint32_t GetFileAt(const VARIANT& localPath, const VARIANT& remotePath, uint64_t offset,
                     uint32_t size);
  uint32_t GetData(const VARIANT& remotePath);
  uint32_t GetDataAt(const VARIANT& remotePath, uint64_t offset, uint32_t size);
  uint32_t GetDataToBuffer(const VARIANT& remotePath, MemoryTarget target);
  uint32_t GetDataToBufferAt(const VARIANT& remotePath, uint64_t offset, MemoryTarget target);
  uint32_t PutFile(const VARIANT& localPath, const VARIANT& remotePath);
  uint32_t PutFileAt(const VARIANT& localPath, const VARIANT& remotePath, uint64_t offset);
  uint32_t AppendFile(const VARIANT& localPath, const VARIANT& remotePath);
  uint32_t PutData(const CComBSTR2& text, const VARIANT& remotePath);
  uint32_t PutDataLen(Bytes data, const VARIANT& remotePath);
  uint32_t PutDataAt(Bytes data, const VARIANT& remotePath, uint64_t offset);
  uint32_t PutDataAtText(const CComBSTR2& text, const VARIANT& remotePath, uint64_t offset);
  uint32_t AppendData(const CComBSTR2& text, const VARIANT& remotePath);
  uint32_t AppendDataLen(Bytes data, const VARIANT& remotePath);

  // commands.cpp, listing.cpp and attributes.cpp
  uint32_t MakeDir(const VARIANT& path);
  uint32_t RemoveDir(const VARIANT& path);
  uint32_t DeleteFile(const VARIANT& path);
  uint32_t RealPath(const VARIANT& path);
  // The new path comes first here, the reverse of SendRename. A new path longer than kMaxPath
  // bytes in UTF-8 is refused before anything is sent.
  uint32_t Rename(const CComBSTR2& newPath, const VARIANT& oldPath);
  uint32_t ListNames(const VARIANT& path);
  uint32_t ListAttributes(const VARIANT& path);
  uint32_t ListDir(const VARIANT& path);
  // followLinks chooses between STAT and LSTAT, which differ only for a link.
  uint32_t GetAttributes(const VARIANT& path, bool followLinks);
  // The size comes in two 32-bit halves. Only sizeLow marks it as given, so a high half alone is
  // not sent. If just one of the two times is given, the other is first fetched from the server.
  uint32_t SetAttributes(const VARIANT& path, const VARIANT& sizeLow, const VARIANT& sizeHigh,
                         const VARIANT& uid, const VARIANT& gid, const VARIANT& permissions,
                         const VARIANT& accessTime, const VARIANT& modificationTime);
  // The form with a single size: it passes a missing high half to SetAttributes and otherwise
  // shares all its rules.
  uint32_t SetAttributesVariant(const VARIANT& path, const VARIANT& size, const VARIANT& uid,
                                const VARIANT& gid, const VARIANT& permissions,
                                const VARIANT& accessTime, const VARIANT& modificationTime);

  // raw_file.cpp
  uint32_t RemoteOpen(const CComBSTR2& path, uint32_t access);
  uint32_t RemoteRead(uint64_t offset, uint8_t* destinationOrNull, uint32_t length);
  uint32_t RemoteWrite(Bytes data, uint64_t offset);
  uint32_t RemoteWriteVariant(const VARIANT& value, uint64_t offset);
  uint32_t RemoteClose();
  uint32_t ExtendedCmd(const CComBSTR2& name, Bytes data);
  uint32_t ExtendedCmdVariant(const CComBSTR2& name, const VARIANT& value);

  // walk.cpp
  uint32_t GetFiles(const VARIANT& localDirectory, const VARIANT& remoteDirectory,
                    const VARIANT& maxLevel);
  uint32_t PutFiles(const VARIANT& localDirectory, const VARIANT& remoteDirectory,
                    const VARIANT& maxLevel);
  uint32_t DeleteFiles(const VARIANT& remoteDirectory, const VARIANT& maxLevel);
  uint32_t LoopFiles(const VARIANT& remoteDirectory, const VARIANT& maxLevel);

 private:
  static constexpr const char* kVersion = "3.8.8.222";
  static constexpr uint32_t kDefaultLookAhead = 512;
  // In characters. A listing without end gets a failure, not all our memory.
  static constexpr size_t kMaxListItem = size_t{256} << 20;
  // Seconds that an Abort waits for the server before it gives up the connection.
  static constexpr int32_t kAbortGraceSeconds = 2;

  // What was under way when a connection ended.
  struct Interrupted {
    // The members match attempt_, operation_, walk_ and finishing_ of the component. Owning them
    // here keeps the interrupted work alive until EndWork is done with it, even if an event has by
    // then filled those fields with new work.
    std::shared_ptr<Completion> attempt;
    Operation operation;
    std::shared_ptr<SftpWalkContext> walk;
    std::vector<Operation> finishing;
  };
  // Why a connection ends, which decides the codes of its events.
  enum class EndKind {
    kOwn,               // Disconnect, or Abort during a blocking connect.
    kPeerClosed,        // In good order, without a reason.
    kServerDisconnect,  // SSH_MSG_DISCONNECT, whose reason is the code.
    kFailure,           // The code says which.
    kRejected,          // The session refused what the server sent: the code says why.
  };
  // Only declared, which is enough for RuleFor to name it as its return type. The full definition
  // must be visible wherever RuleFor is defined or called.
  struct ReplyRule;

  // component.cpp
  explicit CqelSFTPCom(const SftpEvents* events);
  // For an outcome that brings its own text. SetError looks a text up for its code and then comes
  // through here too, so code and text change together.
  uint32_t SetErrorText(const Outcome& outcome);
  // May raise StateChange, and a handler may call anything, even Disconnect. The caller must not
  // assume that the component is as it was before the call.
  void SetState(ConnectionState state);

  // algorithm_lists.cpp
  void ResetAlgorithmLists();
  // The part that depends on the FIPS mode, split off so that SetFIPS can redo it without touching
  // the key exchange and host key lists.
  void ResetCipherAndMacLists();

  // events.cpp
  template <auto Event>
  bool Wants() const {
    // Event is a pointer to a member of SftpEvents. There are two ways to want nothing: no table
    // at all, as after Destroy, or a null entry for this event.
    return events_ && events_->*Event;
  }
  // The way to a callback whose answer does not matter. Arguments are taken by value, so a number
  // or a date stays as it was even if the handler changes the field it came from. A pointer among
  // them is copied only as a pointer, and what it points to must outlive the call.
  template <auto Event, typename... Arguments>
  void Raise(Arguments... arguments) {
    if (!Wants<Event>()) return;
    // Read before the pause begins. During the pause another thread may call Destroy, which clears
    // events_; from here on the call needs only this local copy.
    const auto callback = events_->*Event;
    // Lets calls from other threads in while the handler runs, as the handler could have made them
    // itself. It must exist before the callback starts, and it ends with this scope.
    const TurnLock::Pause pause(Turns());
    // Taken just before the call, so that ExcludeEventTime can tell how long the handler took.
    // Time spent in the application is not time spent waiting for the server.
    const Tick called = GetTickCount64();
    callback(this, arguments...);
    ExcludeEventTime(called);
  }
  void ExcludeEventTime(Tick called);
  void FireConnected(const Outcome& outcome);
  void FireDisconnected();
  bool FireHostFingerprint(std::string_view fingerprint) override;
  bool FireCryptoInformation(const CryptoInformation& information) override;
  void FireLoginPrompt(std::string_view prompt, CComBSTR2& answer) override;
  void FireProgress(uint64_t position, uint64_t total);
  void FireListItem(WideView text);
  void FireListItems(const std::vector<SftpItemRecord>& records);
  // Does not need an operation that has run: SetAttributes reports success this way when it was
  // given nothing to set.
  void FireDone(const Outcome& outcome);
  // Both paths come by reference and may differ afterwards, so the caller must read them again
  // rather than use copies made before the event.
  bool FireLoopItem(std::string& localPath, std::string& remotePath, WalkItemType type);
  uint32_t FireLoopError(const Outcome& failure);

  // connection.cpp
  SessionSettings& Settings() override { return settings_; }
  bool HasCredentials() const;
  uint32_t PrepareConnect(const VARIANT& host, const VARIANT& port);
  uint32_t AbandonConnect(uint32_t code);
  void OnIdentification(std::string_view line, uint32_t quirks) override;
  void OnHandshakeProgress() override;
  void OnConnectResult(uint32_t code) override;
  void OnSessionReady();
  void OnServerDisconnect(uint32_t code) override;
  void OnSocketClose(uint32_t error) override;
  void OnTimer() override;
  bool AbortIsOverdue();
  Interrupted TakeWork();
  Interrupted DropConnection();
  // The default code suits kOwn and kPeerClosed, which have no reason to tell. The other three
  // kinds need their code passed.
  void EndConnection(EndKind kind, uint32_t code = SFTP_OK);
  void EndWork(const Interrupted& interrupted, const Outcome& outcome);

  // wait.cpp
  void PumpMessages(CProxySocket& socket, const std::function<bool()>& finished);
  uint32_t WaitForCompletion(CProxySocket& socket, const Completion& completion);

  // operation.cpp
  uint32_t CheckIdle();
  // Makes an operation without starting it. The caller may fill it in first, as SetAttributes
  // does, or drop it unrun, as that method does on a date it cannot send.
  Operation NewOperation(const VARIANT& remotePath, const VARIANT& localPath = MissingVariant());
  void StartAfresh();
  // `start` receives the operation and sends its first request. The callers capture what they need
  // by value, so that it leans on none of their local variables, which may be gone when replies
  // arrive.
  uint32_t Run(const Operation& operation, ConnectionState state,
               std::function<void(SftpTransferContext&)> start);
  uint32_t RunTransfer(const Operation& operation, ConnectionState state, SftpRequestKind kind);
  void CallOnOwnThread(CProxySocket& socket);
  void OnPostedCallback() override;
  // Comparing addresses is enough because the dispatcher still holds `op`. If it could be freed, a
  // new operation might get the same address and pass for the old one.
  bool IsRunning(const SftpTransferContext& op) const { return operation_.get() == &op; }
  // An event that pumps messages may have brought the transfer to its CLOSE meanwhile.
  bool IsTransferring(const SftpTransferContext& op) const { return IsRunning(op) && op.handle; }
  // The default outcome is success. Make it the last step of a handler: after it the operation is
  // no longer the one under way, and an event may already have begun another.
  void EndOperation(SftpTransferContext& op, Outcome outcome = {});
  bool IsFinishing(const SftpTransferContext& op) const;

  // requests.cpp
  Buffer& NewRequest(uint8_t type, Request request);
  // `type` is what the server sees, `kind` decides which handler gets the answer. An SSH_FXP_STAT
  // may go out as kAttributes or as kTimesToKeep, and only the kind tells the two replies apart.
  void SendPathRequest(uint8_t type, SftpRequestKind kind, std::string_view path);
  void SendOpen(std::string_view path, uint32_t flags);
  void SendClose(SftpTransferContext& op);
  void SendRead(SftpRequestKind kind, std::string_view handle, uint64_t offset, uint32_t length);
  void SendWrite(SftpRequestKind kind, std::string_view handle, uint64_t offset, Bytes data);
  // Sends the fields whose flags are set in `attributes`. The kind is a parameter because the same
  // request can serve different steps, each with its own handler.
  void SendSetStat(SftpRequestKind kind, std::string_view path, const FileAttributes& attributes);
  void SendMkdir(std::string_view path);
  void SendRename(std::string_view oldPath, std::string_view newPath);

  // replies.cpp. A handler ends its operation with EndOperation, or by throwing an Outcome.
  static ReplyRule RuleFor(SftpRequestKind kind);
  void OnSftpReply(SftpPacket& packet) override;
  void OnSftpReplyUnderWay(uint32_t id) override;
  void RouteReply(SftpTransferContext& op, SftpPacket& packet);
  void AbortOperation(SftpTransferContext& op);
  Outcome SetServerStatus(uint32_t status);
  void OnVersion(Buffer& body);
  static void TakeHandle(SftpTransferContext& op, Reply& reply);
  void OnHandleReply(SftpTransferContext& op, Reply& reply);
  void OnCloseReply(SftpTransferContext& op, Reply& reply);
  void OnSimpleStatus(SftpTransferContext& op, Reply& reply);

  // download.cpp
  uint32_t StartGetFile(const Operation& operation, Download download);
  void OnSourceStat(SftpTransferContext& op, Reply& reply);
  uint32_t ReadSize() const;
  void BeginReading(SftpTransferContext& op);
  void OnReadReply(SftpTransferContext& op, Reply& reply);
  void ContinueDownload(SftpTransferContext& op);
  void PreserveDownloadTimes(SftpTransferContext& op);
  void CopyTimesToLocalFile(SftpTransferContext& op, FileTimes times);

  // upload.cpp
  uint32_t StartPutFile(const Operation& operation, Upload upload);
  void OnTargetStat(SftpTransferContext& op, Reply& reply);
  void OnTargetStatus(SftpTransferContext& op, uint32_t status);
  void OnParentStat(SftpTransferContext& op, Reply& reply);
  void OpenUploadTarget(SftpTransferContext& op, std::optional<uint64_t> targetSize);
  void BeginWriting(SftpTransferContext& op);
  void SendNextWrite(SftpTransferContext& op);
  void OnWriteReply(SftpTransferContext& op, Reply& reply);
  void ContinueUpload(SftpTransferContext& op, int writes);
  void OnCutBackReply(SftpTransferContext& op, Reply& reply);
  void PreserveUploadTimes(SftpTransferContext& op);

  // transfer_forms.cpp
  uint32_t CheckIdleForOffset();
  uint32_t CheckIdleForRange(uint32_t size);
  uint32_t StartPutData(Bytes data, const VARIANT& remotePath, Upload upload);
  void ClearCounter(const MemoryTarget& target);
  uint32_t StartGetData(const VARIANT& remotePath, Download download);
  void ReadBackTemporaryFile(SftpTransferContext& op);

  // commands.cpp
  uint32_t Command(uint8_t type, const VARIANT& path);
  // Refuses an empty path but leaves CheckIdle to its caller; Command does it first. A type other
  // than REALPATH or READLINK is taken for one that is answered by a plain status.
  uint32_t StartCommand(const Operation& operation, uint8_t type);
  void OnRealPathReply(SftpTransferContext& op, Reply& reply);
  void OnReadLinkReply(SftpTransferContext& op, Reply& reply);
  // Shares its operation with OnReadLinkReply. It only notes a refusal, and does not end the
  // operation while the other answer is still due.
  void OnOpenedAlongside(SftpTransferContext& op, Reply& reply);
  // Called after each of the two answers, and returns at once while a request is still open. So
  // the last answer ends the operation, whichever that is. With `open` false there is just one,
  // and the first call does it.
  void EndInspection(SftpTransferContext& op);
  uint32_t StartInspection(const Operation& operation, bool open);
  uint32_t StartListingAt(const Operation& operation, std::string handle);
  void CloseHeldDirectory(SftpWalkContext& walk);

  // listing.cpp
  uint32_t List(const VARIANT& path, ListMode mode);
  uint32_t StartListing(const Operation& operation, ListMode mode);
  void SendReadDir(SftpTransferContext& op);
  void ReadDirStep(SftpTransferContext& op, Reply& reply);

  // attributes.cpp
  uint32_t StartStat(const Operation& operation, bool followLinks);
  void OnAttributesReply(SftpTransferContext& op, Reply& reply);
  // `field` is one of the two times inside the same `attributes`. A time left out is no failure:
  // the result is true and `given` is false. False means that a date was given and does not fit
  // the protocol.
  bool TakeTime(const VARIANT& argument, FileAttributes& attributes, uint32_t& field,
                bool& given) const;
  // A step in the middle: it completes the pair of times and sends the SETSTAT. The operation ends
  // only with the answer to that.
  void OnTimesToKeepReply(SftpTransferContext& op, Reply& reply);

  // raw_file.cpp
  uint32_t CheckRawAccess(uint64_t offset, uint64_t length);
  void SendRawRead(SftpTransferContext& op);
  void OnRawReadReply(SftpTransferContext& op, Reply& reply);
  void SendRawWrites(SftpTransferContext& op);
  void OnRawWriteReply(SftpTransferContext& op, Reply& reply);
  void OnExtendedReply(SftpTransferContext& op, Reply& reply);

  // walk.cpp
  uint32_t StartWalk(WalkMode mode, const VARIANT& localDirectory, const VARIANT& remoteDirectory,
                     const VARIANT& maxLevel);
  void WalkStep();
  void ReportWalkFailure(SftpWalkContext& walk);
  void EndWalk(Outcome outcome);
  // `next` is the method with which the walk goes on once this operation has its outcome. An item
  // that needs no step of its own leaves it out and goes to CheckItemResult.
  static Operation NewWalkOperation(SftpWalkContext& walk, std::string remotePath,
                                    SftpWalkContext::Step next = &CqelSFTPCom::CheckItemResult);
  static void NoteRefusal(SftpWalkContext& walk, uint32_t refusal);
  void CheckItemResult(SftpWalkContext& walk);
  void RunItemCommand(SftpWalkContext& walk, uint8_t type);
  void TakeNextItem(SftpWalkContext& walk);
  void AnnounceItem(SftpWalkContext& walk);
  void VisitFile(SftpWalkContext& walk);
  void ScanBase(SftpWalkContext& walk);
  void PutDirectory(SftpWalkContext& walk);
  void VisitDirectory(SftpWalkContext& walk);
  void ListDirectory(SftpWalkContext& walk);
  static bool MayBeLink(const SftpWalkContext& walk);
  void InspectItem(SftpWalkContext& walk);
  void OnInspected(SftpWalkContext& walk);
  void InspectType(SftpWalkContext& walk);
  void OnTypeInspected(SftpWalkContext& walk);
  void TakeAsLink(SftpWalkContext& walk);
  void TakeAsDirectory(SftpWalkContext& walk);
  Outcome UntoldLink(uint32_t status);
  void EnterDirectory(SftpWalkContext& walk);
  void VisitLink(SftpWalkContext& walk);
  void OnLinkTargetKnown(SftpWalkContext& walk);
  void CheckLink(SftpWalkContext& walk);
  void OnLinkRead(SftpWalkContext& walk);
  void OpenLink(SftpWalkContext& walk);
  void OnLinkListed(SftpWalkContext& walk);
  void ResolveNamed(SftpWalkContext& walk, std::string named, SftpWalkContext::Step then);
  void OnWorkingDirectoryAnswered(SftpWalkContext& walk);
  void OnNamedResolved(SftpWalkContext& walk);
  // Takes the step to go on with as `then` and returns no path, since links on the way have to be
  // read from the server first. `from` is taken by value, so the caller's string may change
  // meanwhile.
  void Resolve(SftpWalkContext& walk, std::string from, std::string_view path,
               SftpWalkContext::Step then);
  void ContinueResolving(SftpWalkContext& walk);
  void OnResolvingLinkRead(SftpWalkContext& walk);
  void TakeLinkAsFile(SftpWalkContext& walk);

  // A deliberate cycle: the component owns itself, so the application can hold a plain pointer.
  // Create sets it and Destroy moves it out; clearing it anywhere else could free the object under
  // its user.
  std::shared_ptr<CqelSFTPCom> self_;
  // Kept as a pointer, not copied: the application's table must stay valid until Destroy, which
  // sets this to null. Use it through Wants, which tests for that.
  const SftpEvents* events_;

  // What the application sets.
  SessionSettings settings_;
  ProxySettings proxy_;
  uint32_t port_ = 22;
  bool useIPv6_ = false;
  bool keyIsText_ = true;
  int16_t timeout_ = 120;
  int16_t keepAlives_ = 0;
  // The choice is kept beside the list made from it, because a switch of the FIPS mode has to
  // build that list anew.
  uint32_t encryption_ = SFTP_ENCRYPTION_ANY;
  // Set only once SetFIPS has succeeded. Empty means that this component has not switched the
  // library itself, even if FipsActive() is true.
  CComBSTR2 fipsPath_;
  // Atomic, like state_ and abort_, so that it can be read or set without a turn. The plain fields
  // around it have no such protection and rely on TurnLock.
  std::atomic<bool> blocking_ = false;
  bool resume_ = false;
  bool preserveFileTime_ = false;
  uint32_t transferMode_ = SFTP_TRANSFER_BINARY;
  uint32_t bufferSize_ = 0;
  uint32_t maxLookAhead_ = kDefaultLookAhead;
  int32_t maxTransferRate_ = 0;
  // The application's choice of zone, one of the SFTP_TIMEZONE_ values. Not to be confused with
  // timeZone_ below, which does the converting and gets this value as an argument.
  uint32_t timezone_ = SFTP_TIMEZONE_LOCAL;
  CComBSTR2 remotePath_;
  OwnedVariant tag_;

  // What it reads back.
  std::atomic<ConnectionState> state_ = STATE_DISCONNECTED;
  // Belongs with errorText_. SetErrorText writes both, so that the text never describes an older
  // code.
  uint32_t lastError_ = SFTP_OK;
  std::string errorText_;
  // Kept apart from lastError_, so that an application can see the server's answer beside the
  // component's own code.
  uint16_t serverErrorCode_ = 0;
  CComBSTR2 serverErrorText_;
  CComBSTR2 myHostname_;
  CComBSTR2 myIP_;
  CComBSTR2 remoteIdentification_;
  CComBSTR2 hostFingerprint_;
  CComBSTR2 extensions_;
  CComBSTR2 operationLocalPath_;
  CComBSTR2 operationRemotePath_;
  // One text shared by several operations: the attributes of a file, the answer to RealPath and
  // listings all end up here. GetAttributes and RealPath clear it before they start, so read it
  // before the next call.
  WideString listItem_;
  TransferMeter meter_;

  // The connection, and what runs on it.
  std::shared_ptr<CProxySocket> socket_;
  std::shared_ptr<Completion> attempt_;
  // The single operation under way, or null. IsRunning compares with it, so replacing it is what
  // tells code returning from an event that its own operation is over.
  Operation operation_;
  // Operations that have ended and whose Done waits for the events before it.
  std::vector<Operation> finishing_;
  // Set while a walk is under way. Single operations then work for the walk: SetAttributes with
  // nothing to set raises no Done, and EndInspection leaves its directory handle here for the
  // listing.
  std::shared_ptr<SftpWalkContext> walk_;
  // Optional, because a handle is an arbitrary string of the server's choosing: no value of the
  // string itself could be set aside to mean that no file is open.
  std::optional<std::string> rawHandle_;
  std::atomic<bool> abort_ = false;
  // Starts at a random value of at most 0x7FFF7FFF, which leaves over two billion ids before the
  // counter could wrap.
  uint32_t requestId_;
  int32_t idleSeconds_ = 0;   // Ticks since anything went either way: for keep-alives.
  int32_t abortSeconds_ = 0;  // That an Abort has waited for the server.
  WaitClock waitClock_;       // Of the connect or the operation, whose steps the server takes.
  WaitClock idleClock_;       // Of the session between them, whose steps are any traffic.
  bool insideProgress_ = false;
  // Converts between the protocol's seconds and DATE values, in the zone that timezone_ names at
  // the time of the call. Setting another zone thus affects the next conversion, not dates already
  // handed out.
  TimeZone timeZone_;
};

}  // namespace kestorin
