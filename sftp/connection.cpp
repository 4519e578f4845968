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
  idleSeconds_ = 0;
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
  const auto socket = std::make_shared<CProxySocket>(shared_from_this(), proxy_, myHostname_);
  if (settings_.authentication == SFTP_AUTH_KERBEROS && !socket->AcquireKerberosCredentials()) {
    return SetError(SFTP_ERR_GSSAPI);
  }
  const std::string hostname(settings_.hostname.ToAnsi());
  const auto attempt = attempt_ = std::make_shared<Completion>();
  socket_ = socket;
  socket->SetMaxTransferRate(maxTransferRate_);
  socket->SetTimer(1, SESSION_TIMER_ID);
  SetState(STATE_CONNECTING);

  if (socket->IsOpen()) {
    if (const uint32_t error = socket->Connect(hostname, static_cast<uint16_t>(port_), useIPv6_)) {
      return AbandonConnect(error);
    }
  }
  if (!blocking_) return SFTP_OK;
  PumpMessages(*socket, [&] { return attempt->finished || (abort_ && attempt_ == attempt); });
  if (!attempt->finished) return AbandonConnect(SFTP_ERR_CONNECT_ABORTED);
  return attempt->outcome.code == SFTP_OK ? uint32_t{SFTP_OK} : SetError(attempt->outcome.code);
}

// The caller gets the code, so no event but StateChange tells of it.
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

void CqelSFTPCom::OnSessionReady() {
  const std::shared_ptr<CProxySocket> socket = socket_;
  const std::shared_ptr<Completion> attempt = std::exchange(attempt_, nullptr);
  SetState(STATE_CONNECTED);
  const bool stillConnected = socket->IsOpen();
  if (stillConnected) FireConnected(Outcome());
  FinishAttempt(attempt, stillConnected ? SFTP_OK : SFTP_ERR_CONNECT_ABORTED);
}

void CqelSFTPCom::OnTimer() {
  if (socket_->TakeTraffic()) idleSeconds_ = 0;
  if (idleSeconds_ < INT32_MAX) ++idleSeconds_;
  if (idleSeconds_ == keepAlives_) {
    socket_->SendKeepAlive();
    if (socket_->TakeTraffic()) idleSeconds_ = 0;
  }
  if (timeout_ == 0 || idleSeconds_ < timeout_) return;
  if (state_ == STATE_CONNECTING) return OnConnectResult(SFTP_ERR_TIMEOUT);
  OnSocketClose(SFTP_ERR_TIMEOUT);
}

// Every end begins here, before any event: what the events see is a component without a connection.
CqelSFTPCom::Interrupted CqelSFTPCom::DropConnection() {
  std::exchange(socket_, nullptr)->Close();
  rawHandle_.reset();
  return TakeWork();
}

CqelSFTPCom::Interrupted CqelSFTPCom::TakeWork() {
  if (operation_) operation_->CloseLocalFile();
  return {std::move(attempt_), std::move(operation_), std::move(walk_)};
}

// One Done, whatever was running. A walk cannot go on even if LoopError clears the code.
void CqelSFTPCom::EndWork(const Interrupted& interrupted, uint32_t code) {
  const auto& [attempt, operation, walk] = interrupted;
  const Outcome outcome(code);
  if (walk && operation) FireLoopError(outcome);
  if (walk || operation) FireDone(outcome);
  for (Completion* work : std::initializer_list<Completion*>{operation.get(), walk.get()}) {
    if (!work) continue;
    work->outcome = outcome;
    work->finished = true;
  }
}

void CqelSFTPCom::OnConnectResult(uint32_t code) {
  if (code == SFTP_OK) return OnSessionReady();
  const Interrupted interrupted = DropConnection();
  SetError(code);
  FireConnected(Outcome(code));
  EndWork(interrupted, SFTP_ERR_DISCONNECTED);
  FireDisconnected();
  if (!socket_) SetState(STATE_DISCONNECTED);  // Unless an event has connected again.
  FinishAttempt(interrupted.attempt, code);
}

// Done is the only event that can carry the server's reason, so it is raised even when idle.
void CqelSFTPCom::OnServerDisconnect(uint32_t code) {
  const std::shared_ptr<CProxySocket> socket = socket_;
  const Interrupted interrupted = TakeWork();
  if (!interrupted.operation && !interrupted.walk) FireDone(Outcome(code));
  EndWork(interrupted, code);
  if (socket->IsOpen()) CloseConnection(code);
  FinishAttempt(interrupted.attempt, code);
}

void CqelSFTPCom::OnSocketClose(uint32_t error) {
  if (error != SFTP_OK) SetError(error);
  CloseConnection(error != SFTP_OK ? error : SFTP_ERR_UNRECOGNIZED);
}

void CqelSFTPCom::Disconnect() {
  if (socket_) return CloseConnection(SFTP_ERR_CONNECT_ABORTED);
  state_ = STATE_DISCONNECTED;  // Called from the events of an end that is under way, if at all.
}

void CqelSFTPCom::CloseConnection(uint32_t attemptCode) {
  const Interrupted interrupted = DropConnection();
  SetState(STATE_DISCONNECTED);
  EndWork(interrupted, SFTP_ERR_DISCONNECTED);
  FireDisconnected();
  FinishAttempt(interrupted.attempt, attemptCode);
}

}  // namespace kestorin
