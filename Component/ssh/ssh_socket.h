// The SSH-2 client session on one connection, from the identification lines to a channel that
// carries SFTP. Each subject has its own source file; the table in dispatcher.cpp decides which
// message is legal in which phase, and who handles it.
//
// A failure is thrown as SessionFailure and ends the connection in OnException. Calls to the owner
// may close the session, which frees the packet layer: after one, nothing goes on unless IsOpen().
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Component/net/win_socket.h"
#include "Component/openssl/library.h"
#include "Component/ssh/authentication.h"
#include "Component/ssh/channel.h"
#include "Component/ssh/gssapi.h"
#include "Component/ssh/identification.h"
#include "Component/ssh/negotiation.h"
#include "Component/ssh/packet.h"
#include "Component/ssh/session_owner.h"

namespace kestorin {

class CSSHSocket : public CqelWinSocket {
 public:
  // The socket keeps its owner alive, so that the application may destroy it from any event.
  explicit CSSHSocket(std::shared_ptr<SessionOwner> owner);

  void Close() override;
  void OnException() override;

  // Also completes the Login setting from the ticket.
  bool AcquireKerberosCredentials();

  // Begins a request and answers the buffer to put its fields into.
  Buffer& NewSftpPacket(uint8_t type);
  // Queues that request. Those made while replies are handled leave together after the last reply;
  // any other needs FlushOutputQueue.
  void SendSftpPacket();
  void FlushOutputQueue();
  // For a request made inside an event, whose caller may wait there for the reply.
  void ResumeInterruptedInput();
  void SendKeepAlive();

  bool HasQuirk(Quirk quirk) const { return (quirks_ & quirk) != 0; }
  bool ExchangingKeys() const { return exchange_ != nullptr; }
  uint32_t LocalMaxPacket() const { return localWindow_.MaxPacket(); }
  uint32_t RemoteMaxPacket() const { return remote_.maxPacket; }
  bool RemoteWindowOpen() const { return remote_.window > channelOutput_.Length(); }
  // When bytes of a packet that is not whole yet last came, if they did since the last call: a
  // moment of GetTickCount64.
  std::optional<uint64_t> TakePacketUnderWay();

  // Empty for an unknown type.
  static std::string FormatFingerprint(uint32_t type, Bytes hostKey);

 protected:
  void DispatchSafely(const SocketMessage& message) noexcept override;
  void OnConnect(uint32_t error) override;
  void OnReceive(uint32_t error) override;
  void OnSend(uint32_t error) override;
  void OnClose(uint32_t error) override;
  void OnTimer(uint32_t id) override;
  void OnMessage(WPARAM, LPARAM) override;
  // For a step of the connect before SSH, such as a proxy's whole answer.
  void NoteHandshakeProgress();

 private:
  enum class Phase {
    kIdentification,
    kFirstExchange,
    kStrictFirstExchange,  // The server has agreed to strict key exchange.
    kService,
    kAuthentication,
    kChannelOpen,
    kSubsystem,
    kSftpInit,
    kReady,
  };

  // One key exchange, from our KEXINIT to the server's NEWKEYS.
  struct Exchange {
    Exchange(const SessionSettings& settings, bool first) : proposal(settings, first) {}
    // From our request for a group until the server's reply.
    bool InGroupExchange() const;

    Proposal proposal;
    uint8_t expected = 0;  // The one key-exchange message that may come next.
    Buffer hashInput;
    Negotiated chosen;
  };

  SessionSettings& Settings() { return owner_->Settings(); }

  // ssh_socket.cpp
  // The number of bytes received, or -1.
  int ReadSocket(uint32_t limit);
  void SendPacket(uint32_t extraPadding = 0);
  void WriteSocket();

  // identification.cpp
  void SendIdentification();
  bool ProcessIdentification();

  // dispatcher.cpp
  struct Route;
  static const Route& RouteOf(uint8_t type);
  bool InFirstExchange() const;
  void ProcessInput();
  void OnDisconnect(Buffer& message);
  void OnExtensionInfo(Buffer& message);
  void OnGlobalRequest(Buffer& message);
  void SendUnimplemented();

  // key_exchange.cpp
  void SendKexInit();
  void OnKexInit(Buffer& message);
  void BeginStrictKex();
  void OnGroupOrReply(uint8_t type, Buffer& message);
  void SendPublicValue(uint8_t type, uint32_t strength, uint8_t replyType);
  void ProcessKexReply(Buffer& message);
  void DeriveKeys(Bytes secret, Bytes exchangeHash);
  void OnNewKeys();

  // authentication.cpp
  bool ServiceAcceptMeansSuccess() const;
  void OnServiceAccept();
  void OnAuthFailure(Buffer& message);
  void OnAuthSuccess();
  void MoveOnToNextMethod();
  void PutAuthRequest(Buffer& message, AuthMethod method);
  Buffer& StartAuthRequest(AuthMethod method);
  void SendNextAuthRequest();
  void SendPassword(AuthMethod method);
  void SendPublicKeyQuery();
  void PutUserKey(Buffer& message, bool withSignature);
  void OnMethodReply(Buffer& message);
  void OnPublicKeyAccepted(Buffer& message);
  void OnPasswordChangeRequest(Buffer& message);
  void OnInfoRequest(Buffer& message);
  CComBSTR2 NextDefaultAnswer();
  void OnGssapiToken(Bytes token);
  bool GssapiStep(Bytes input);

  // channel.cpp
  void OpenChannel();
  Buffer& StartChannelMessage(uint8_t type);
  void RequestProgram(std::string_view how, std::string_view what);
  void OnChannelConfirmed(Buffer& message);
  void OnChannelSuccess();
  void OnChannelFailure();
  void OnWindowAdjust(Buffer& message);
  void OnChannelData(Buffer& message, bool extended);
  void DeliverSftpReply();
  void OnSessionReady();
  void OnChannelRequest(Buffer& message);
  void OnChannelOpen(Buffer& message);
  void OnChannelClose();
  void SendChannelData();

  std::shared_ptr<SessionOwner> owner_;
  std::optional<CryptoLease> lease_{std::in_place};
  std::unique_ptr<Packet> packet_ = std::make_unique<Packet>();
  Phase phase_ = Phase::kIdentification;
  bool writable_ = true;
  std::optional<uint64_t> packetUnderWay_;

  std::string clientLine_;
  std::string serverLine_;
  uint32_t quirks_ = 0;

  std::unique_ptr<Exchange> exchange_;
  SecretBytes sessionId_;

  AuthProgress auth_;
  std::string_view rsaAlgorithm_ = "ssh-rsa";  // The best that the server says it accepts.
  bool extensionInfoSeen_ = false;
  std::unique_ptr<cryptoKEX> userKey_;
  std::optional<Buffer> answers_;
  std::optional<GssapiContext> gssapi_;

  LocalWindow localWindow_;
  RemoteChannel remote_;
  bool execUsed_ = false;
  Buffer request_;
  Buffer channelOutput_;
  Bytes channelInput_;  // What is left of the payload of the last CHANNEL_DATA.
  SftpReassembler replies_;
};

}  // namespace kestorin
