#include "Component/proxy/proxy_socket.h"

#include <algorithm>
#include <array>
#include <utility>

#include "Component/proxy/http_connect.h"
#include "Component/proxy/socks.h"

namespace kestorin {
namespace {

constexpr size_t kReadSize = 16 * 1024;

}  // namespace

CProxySocket::CProxySocket(std::shared_ptr<SessionOwner> owner, ProxySettings proxy,
                           CComBSTR2 workstation)
    : CSSHSocket(std::move(owner)),
      proxy_(std::move(proxy)),
      workstation_(std::move(workstation)) {}

CProxySocket::~CProxySocket() = default;

uint32_t CProxySocket::Connect(const std::string& host, uint16_t port, bool useIPv6) {
  if (proxy_.type == SFTP_PROXY_NONE) {
    const std::optional<IpAddress> address = useIPv6 ? ResolveIPv6(host) : std::nullopt;
    return address ? ConnectAddress(*address, port) : ConnectHost(host, port);
  }
  if (proxy_.hostname.Empty()) return SFTP_ERR_INVALID_SETTING;
  if (proxy_.type != SFTP_PROXY_RAW) {
    handshake_ = MakeHandshake(host, port);
    if (!handshake_) return SFTP_ERR_INVALID_SETTING;
  }
  return ConnectHost(std::string(proxy_.hostname.ToAnsi()), static_cast<uint16_t>(proxy_.port));
}

uint32_t CProxySocket::ConnectHost(const std::string& host, uint16_t port) {
  const std::optional<IpAddress> address = ResolveIPv4(host);
  if (!address) return SFTP_ERR_HOST_NOT_FOUND;
  return ConnectAddress(*address, port);
}

std::unique_ptr<ProxyHandshake> CProxySocket::MakeHandshake(const std::string& host,
                                                            uint16_t port) const {
  // These send the credentials in the ANSI code page. One that it cannot hold exactly is refused
  // here rather than sent with default characters in place of what it lacks.
  const std::optional<std::string_view> login = proxy_.login.ToExactAnsi();
  const std::optional<std::string_view> password = proxy_.password.ToExactAnsi();
  switch (proxy_.type) {
    case SFTP_PROXY_SOCKS4: {
      const std::optional<IpAddress> address = login ? ResolveIPv4(host) : std::nullopt;
      return address ? MakeSocks4Handshake(*address, port, *login) : nullptr;
    }
    case SFTP_PROXY_SOCKS4A:
      return login ? MakeSocks4aHandshake(host, port, *login) : nullptr;
    case SFTP_PROXY_SOCKS5:
      return login && password ? MakeSocks5Handshake(host, port, *login, *password) : nullptr;
    case SFTP_PROXY_HTTP_BASIC:
      if (!login || !password) return nullptr;
      return MakeHttpBasicHandshake(host, port, proxy_.login, proxy_.password);
    case SFTP_PROXY_HTTP_NTLM:
      return MakeHttpNtlmHandshake(host, port, proxy_.login, proxy_.password, workstation_);
    case SFTP_PROXY_HTTP_NTLM_SSPI:
      return MakeHttpSspiHandshake(host, port);
    default:
      return nullptr;
  }
}

int CProxySocket::Receive(MutableBytes destination) {
  if (reply_.Empty()) return CSSHSocket::Receive(destination);
  const size_t count = std::min<size_t>(destination.size(), reply_.Length());
  reply_.Get(destination.first(count));
  // The socket was not read, so it will not announce again what it holds.
  PostEvent(FD_READ);
  return static_cast<int>(count);
}

void CProxySocket::OnConnect(uint32_t error) {
  if (!awaitingConnect_) return;
  awaitingConnect_ = error != 0;
  if (error != 0 || !handshake_) return CSSHSocket::OnConnect(error);
  if (timeoutSeconds_ > 0) SetTimer(1, PROXY_TIMER_ID);
  const uint32_t before = requests_.Length();
  const ProxyHandshake::Status status = handshake_->Start(requests_);
  FollowHandshake(status, requests_.Length() > before);
}

void CProxySocket::OnReceive(uint32_t error) {
  if (!handshake_) return CSSHSocket::OnReceive(error);
  std::array<uint8_t, kReadSize> piece;
  const int count = CqelWinSocket::Receive(piece);
  if (count <= 0) return;
  reply_.Append(Bytes(piece).first(count));
  const uint32_t before = requests_.Length();
  const ProxyHandshake::Status status = handshake_->Advance(reply_, requests_);
  FollowHandshake(status, requests_.Length() > before);
}

void CProxySocket::OnSend(uint32_t error) {
  if (!handshake_) return CSSHSocket::OnSend(error);
  SendRequests();
}

void CProxySocket::OnClose(uint32_t error) {
  if (handshake_) return CSSHSocket::OnConnect(SFTP_ERR_PROXY_CLOSED);
  CSSHSocket::OnClose(error);
}

// The session's own Timeout counts from the start of the connect. Here each answer is timed from
// its request, so that a proxy that trickles in its answer cannot hold the connect for longer.
void CProxySocket::OnTimer(uint32_t id) {
  if (id != PROXY_TIMER_ID) return CSSHSocket::OnTimer(id);
  if (!handshake_) return;
  const Clock::time_point now = Clock::now();
  const auto overdue = [&](std::optional<Clock::time_point> sent) {
    return sent && now - *sent >= std::chrono::seconds(timeoutSeconds_);
  };
  if (overdue(earlierRequestTime_) || overdue(latestRequestTime_)) {
    CSSHSocket::OnConnect(SFTP_ERR_TIMEOUT);
  }
}

void CProxySocket::FollowHandshake(ProxyHandshake::Status status, bool requested) {
  switch (status) {
    case ProxyHandshake::Status::kPending:
      // An answer that calls for the next request is whole, and a step of the connect.
      if (requested) NoteHandshakeProgress();
      TimeAnswers(requested);
      return SendRequests();
    case ProxyHandshake::Status::kEstablished:
      NoteHandshakeProgress();
      return EnterTunnel();
    case ProxyHandshake::Status::kRefused:
      return CSSHSocket::OnConnect(SFTP_ERR_PROXY_REFUSED);
    case ProxyHandshake::Status::kNoCommonLogin:
      return CSSHSocket::OnConnect(SFTP_ERR_PROXY_CLOSED);
  }
}

// A new request ends the clock of the answer before it, unless that answer's body is still coming.
// The clock of the new one starts once it is all out, whatever our throttle holds back.
void CProxySocket::TimeAnswers(bool requested) {
  const bool earlierComing = handshake_->FinishingEarlierAnswer();
  if (requested) {
    earlierRequestTime_ = earlierComing ? latestRequestTime_ : std::nullopt;
    latestRequestTime_.reset();
  }
  if (!earlierComing) earlierRequestTime_.reset();
}

// What the socket or the throttle has no room for waits for the next OnSend.
void CProxySocket::SendRequests() {
  while (!requests_.Empty()) {
    const int count = Send(requests_.View());
    if (count <= 0) return;
    requests_.Consume(count);
  }
  if (latestRequestTime_) return;
  latestRequestTime_ = Clock::now();
  // Checks a second apart from then find its answer overdue as soon as it is.
  if (timeoutSeconds_ > 0) SetTimer(1, PROXY_TIMER_ID);
}

void CProxySocket::EnterTunnel() {
  // A proxy may answer ahead of our requests, but what is left of one must not go to the server.
  SendRequests();
  if (!requests_.Empty()) return CSSHSocket::OnConnect(SFTP_ERR_PROXY_REFUSED);

  handshake_.reset();
  KillTimer(PROXY_TIMER_ID);
  CSSHSocket::OnConnect(0);
  if (IsOpen()) CSSHSocket::OnSend(0);
  // At once, since the next notification may already be the close.
  while (IsOpen() && !reply_.Empty()) CSSHSocket::OnReceive(0);
}

}  // namespace kestorin
