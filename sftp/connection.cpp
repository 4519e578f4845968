// A connection's life: Connect, the session timer, and the ways in which it ends.

#include "Component/openssl/library.h"
#include "sftp/component.h"

namespace kestorin {
namespace {

constexpr uint32_t kShortLookAhead = 32;

void FinishAttempt(const std::shared_ptr<Completion>& attempt, uint32_t code) {
  if (!attempt) return;
  attempt->outcome.code = code;
  attempt->finished = true;
}

}  // namespace

bool CqelSFTPCom::HasCredentials() const {
  const bool login = !settings_.login.Empty();
  const bool password = !settings_.password.Empty();
  const bool key = !settings_.privateKey.empty();
  switch (settings_.authentication) {
    case SFTP_AUTH_KEY_AND_PASSWORD:
      return login && password && key;
    case SFTP_AUTH_PASSWORD:
    case SFTP_AUTH_SECURID:
      return login && password;
    case SFTP_AUTH_PUBLIC_KEY:
      return login && key;
    case SFTP_AUTH_KERBEROS:
      return true;
    default:
      return login;
  }
}

// Answers why no connection can be made, or 0.
uint32_t CqelSFTPCom::PrepareConnect(const VARIANT& host, const VARIANT& port) {
  if (!fipsPath_.Empty() && !FipsActive()) return SFTP_ERR_FIPS_LOAD;
  hostFingerprint_ = {};
  extensions_ = {};
  idleSeconds_ = abortSeconds_ = 0;
  StartAfresh();
  if (state_ != STATE_DISCONNECTED) return SFTP_ERR_ALREADY_CONNECTED;
  if (encryption_ == SFTP_ENCRYPTION_DES) return SFTP_ERR_SINGLE_DES;
  if (!HasCredentials()) return SFTP_ERR_NO_CREDENTIALS;
  if (const auto text = TextOf(host)) settings_.hostname = CComBSTR2(*text);
  if (settings_.hostname.Empty()) return SFTP_ERR_NO_HOSTNAME;
  if (const auto number = ConvertToInteger(port)) port_ = *number;
  if (useIPv6_ && proxy_.type != SFTP_PROXY_NONE) return SFTP_ERR_IPV6_WITH_PROXY;

  remoteIdentification_ = {};
  serverErrorText_ = {};
  serverErrorCode_ = 0;
  lastError_ = SFTP_OK;
  maxLookAhead_ = kDefaultLookAhead;
  return SFTP_OK;
}

uint32_t CqelSFTPCom::Connect(const VARIANT& host, const VARIANT& port) {
  if (const uint32_t refusal = PrepareConnect(host, port)) return SetError(refusal);
  const Tick now = GetTickCount64();
  waitClock_.Start(now);
  idleClock_.Start(now);
  const auto socket = std::make_shared<CProxySocket>(shared_from_this(), proxy_, myHostname_);
  if (settings_.authentication == SFTP_AUTH_KERBEROS && !socket->AcquireKerberosCredentials()) {
    return SetError(SFTP_ERR_GSSAPI);
  }
  const std::string hostname(settings_.hostname.ToAnsi());
  const auto attempt = attempt_ = std::make_shared<Completion>();
  socket_ = socket;
  socket->SetMaxTransferRate(maxTransferRate_);
  socket->SetTimeout(timeout_);
  socket->SetTimer(1, SESSION_TIMER_ID);
  SetState(STATE_CONNECTING);

  if (socket->IsOpen()) {
    if (const uint32_t error = socket->Connect(hostname, static_cast<uint16_t>(port_), useIPv6_)) {
      return AbandonConnect(error);
    }
  }
  if (!blocking_) return SFTP_OK;
  PumpMessages(*socket, [&] { return attempt->finished || (abort_ && attempt_ == attempt); });
  if (!attempt->finished) {
    abort_ = false;
    EndConnection(EndKind::kOwn);
  }
  return attempt->outcome.code == SFTP_OK ? uint32_t{SFTP_OK} : SetError(attempt->outcome.code);
}

// Before any notification: the caller gets the code, so no event but StateChange tells of it.
uint32_t CqelSFTPCom::AbandonConnect(uint32_t code) {
  abort_ = false;
  DropConnection();
  SetState(STATE_DISCONNECTED);
  return SetError(code);
}

void CqelSFTPCom::OnIdentification(std::string_view line, uint32_t quirks) {
  remoteIdentification_ = CComBSTR2::FromAnsi(line);
  if (quirks & QUIRK_SHORT_LOOK_AHEAD) maxLookAhead_ = kShortLookAhead;
}

// State 3 may bring an event that ends the connection; that end then tells of the attempt.
void CqelSFTPCom::OnSessionReady() {
  const std::shared_ptr<CProxySocket> socket = socket_;
  SetState(STATE_CONNECTED);
  if (!socket->IsOpen()) return;
  const std::shared_ptr<Completion> attempt = std::exchange(attempt_, nullptr);
  FireConnected(Outcome());
  FinishAttempt(attempt, SFTP_OK);
}

void CqelSFTPCom::OnHandshakeProgress() { waitClock_.Step(GetTickCount64()); }

// A user may take minutes to answer a dialogue about the host key or a password prompt, and the
// held timer ticks come only once the event has returned: what the application does in its events
// is no silence of the server's. No event is raised for what the server sends unasked.
void CqelSFTPCom::ExcludeEventTime(Tick called) {
  const Tick returned = GetTickCount64();
  waitClock_.Exclude(called, returned);
  idleClock_.Exclude(called, returned);
}

// While a connect or an operation waits for the server, Timeout counts from the wait's start or
// the last step that the server took towards what we wait for, whichever came later; keep-alives
// either way, and whatever else the server sends unasked, show only that it is there. What our own
// rate limit holds back is no silence of the server's. An idle session counts from any traffic,
// which the keep-alives make. The tick is only the moment of looking: what it learns of, it
// learns with the moment at which it happened, so a wait ends within a tick of its time.
void CqelSFTPCom::OnTimer() {
  const std::shared_ptr<CProxySocket> socket = socket_;
  if (const std::optional<Tick> at = socket->TakeHeldBack()) waitClock_.Step(*at);
  // On a slow link one packet may take longer than Timeout; a packet is judged once it is whole.
  if (const std::optional<Tick> at = socket->TakePacketUnderWay()) waitClock_.Step(*at);
  const auto noteTraffic = [&] {
    const std::optional<Tick> at = socket->TakeTraffic();
    if (!at) return;
    idleSeconds_ = 0;
    idleClock_.Step(*at);
  };
  noteTraffic();
  if (idleSeconds_ < INT32_MAX) ++idleSeconds_;
  if (idleSeconds_ == keepAlives_) {
    socket->SendKeepAlive();
    noteTraffic();
  }
  if (AbortIsOverdue()) return EndConnection(EndKind::kFailure, SFTP_ERR_ABORTED);
  // A walk between its items waits for the application, not for the server.
  const bool waiting = attempt_ || operation_;
  const WaitClock& clock = waiting ? waitClock_ : idleClock_;
  if (clock.Expired(GetTickCount64(), timeout_)) EndConnection(EndKind::kFailure, SFTP_ERR_TIMEOUT);
}

// An Abort is seen at the next reply, and an aborted transfer ends at the reply to its CLOSE. When
// the server sends neither, nothing else would end the operation, so the connection goes.
bool CqelSFTPCom::AbortIsOverdue() {
  const bool pending = operation_ && (abort_ || operation_->aborted);
  abortSeconds_ = pending ? abortSeconds_ + 1 : 0;
  return abortSeconds_ > kAbortGraceSeconds;
}

// Every end begins here, before any event: what the events see is a component without a connection.
CqelSFTPCom::Interrupted CqelSFTPCom::DropConnection() {
  std::exchange(socket_, nullptr)->Close();
  rawHandle_.reset();
  return TakeWork();
}

CqelSFTPCom::Interrupted CqelSFTPCom::TakeWork() {
  if (operation_) operation_->CloseLocalFile();
  return {std::move(attempt_), std::move(operation_), std::move(walk_),
          std::exchange(finishing_, {})};
}

// One Done for each piece of work, after those of operations that had ended already. A walk cannot
// go on even if LoopError clears the code.
void CqelSFTPCom::EndWork(const Interrupted& interrupted, const Outcome& outcome) {
  const auto& [attempt, operation, walk, finishing] = interrupted;
  for (const Operation& ended : finishing) {
    FireDone(ended->outcome);
    ended->finished = true;
  }
  if (walk && operation) FireLoopError(outcome);
  if (walk || operation) FireDone(outcome);
  for (Completion* work : std::initializer_list<Completion*>{operation.get(), walk.get()}) {
    if (!work) continue;
    work->outcome = outcome;
    work->finished = true;
  }
}

// The one way in which a connection ends, and so the one order of its events: the state, then the
// attempt's Connected if the session was never ready, then Done, then Disconnected. LastError holds
// the cause before the first of them.
void CqelSFTPCom::EndConnection(EndKind kind, uint32_t code) {
  if (!socket_) return;
  // An own Disconnect is no failure to record, and a close in good order has no reason but itself.
  const uint32_t attemptCode = kind == EndKind::kOwn          ? uint32_t{SFTP_ERR_CONNECT_ABORTED}
                               : kind == EndKind::kPeerClosed ? uint32_t{WSAEDISCON}
                                                              : code;
  const bool reasonGiven = kind != EndKind::kOwn && kind != EndKind::kPeerClosed;
  const Outcome workOutcome(reasonGiven ? code : uint32_t{SFTP_ERR_DISCONNECTED});

  const Interrupted interrupted = DropConnection();
  const bool idle = !interrupted.operation && !interrupted.walk && interrupted.finishing.empty();
  if (interrupted.attempt || kind != EndKind::kOwn) SetError(attemptCode);
  SetState(STATE_DISCONNECTED);
  // A session that refuses what the server sent says so through Connected even once it is ready,
  // as the end of an attempt does.
  if (interrupted.attempt || kind == EndKind::kRejected) {
    FireConnected(Outcome(attemptCode));
  } else if (kind == EndKind::kServerDisconnect && idle) {
    FireDone(Outcome(code));  // Done is the one event that can carry the server's reason.
  }
  EndWork(interrupted, workOutcome);
  FireDisconnected();
  FinishAttempt(interrupted.attempt, attemptCode);
}

void CqelSFTPCom::OnConnectResult(uint32_t code) {
  if (code == SFTP_OK) return OnSessionReady();
  EndConnection(EndKind::kRejected, code);
}

void CqelSFTPCom::OnServerDisconnect(uint32_t code) {
  EndConnection(EndKind::kServerDisconnect, code);
}

void CqelSFTPCom::OnSocketClose(uint32_t error) {
  EndConnection(error != SFTP_OK ? EndKind::kFailure : EndKind::kPeerClosed, error);
}

void CqelSFTPCom::Disconnect() {
  if (socket_) return EndConnection(EndKind::kOwn);
  state_ = STATE_DISCONNECTED;  // Called from the events of an end that is under way, if at all.
}

}  // namespace kestorin
