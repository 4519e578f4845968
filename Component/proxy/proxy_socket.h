// The socket that the component creates: it runs the proxy handshake, if any, and then hands every
// notification to the SSH session it derives from.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Component/foundation/text.h"
#include "Component/proxy/handshake.h"
#include "Component/ssh/ssh_socket.h"
#include "Platform/time.h"

namespace kestorin {

struct ProxySettings {
  uint32_t type = SFTP_PROXY_NONE;
  CComBSTR2 hostname;
  uint32_t port = 1080;
  CComBSTR2 login;
  CComBSTR2 password;
};

class CProxySocket final : public CSSHSocket {
 public:
  // `workstation` is the local host name, which NTLM sends.
  CProxySocket(std::shared_ptr<SessionOwner> owner, ProxySettings proxy, CComBSTR2 workstation);
  ~CProxySocket() override;

  // Starts to connect to the server or its proxy: 0 when under way, else why not.
  uint32_t Connect(const std::string& host, uint16_t port, bool useIPv6);

  // Seconds within which the whole answer to each request must have come from the proxy, however
  // it trickles in; 0 or less for no limit of its own. Before Connect.
  void SetTimeout(int16_t seconds) { timeoutSeconds_ = seconds; }

  // Hands out first what came in one read with the proxy's last reply.
  int Receive(MutableBytes destination) override;

 protected:
  void OnConnect(uint32_t error) override;
  void OnReceive(uint32_t error) override;
  void OnSend(uint32_t error) override;
  void OnClose(uint32_t error) override;
  void OnTimer(uint32_t id) override;

 private:
  uint32_t ConnectHost(const std::string& host, uint16_t port);
  // Null when the type is unknown or its protocol cannot carry the settings.
  std::unique_ptr<ProxyHandshake> MakeHandshake(const std::string& host, uint16_t port) const;
  void FollowHandshake(ProxyHandshake::Status status, bool requested);
  void TimeAnswers(bool requested);
  void SendRequests();
  void EnterTunnel();

  const ProxySettings proxy_;
  const CComBSTR2 workstation_;
  bool awaitingConnect_ = true;
  std::unique_ptr<ProxyHandshake> handshake_;  // Null once there is a way to the server.
  Buffer requests_;                            // For the proxy, and not yet taken by the socket.
  Buffer reply_;                               // Received, and not yet consumed or handed out.
  int32_t timeoutSeconds_ = 0;
  // When the requests whose answers are coming went out: the last one once it is all out, and the
  // one before while the body of its answer still comes after the last. On a monotonic clock finer
  // than the system's tick, so that no answer is cut off before its time.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> latestRequestTime_;
  std::optional<Clock::time_point> earlierRequestTime_;
};

}  // namespace kestorin
