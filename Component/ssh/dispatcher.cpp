// The receive loop, and the one table that says which message is legal in which phase and who
// handles it.

#include <array>

#include "Component/ssh/protocol.h"
#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

constexpr uint8_t kReservedMessage = 255;

// Events carry 16 bits of a code, and no reason may come out as success or as some other failure:
// the codes just above the reasons of RFC 4253 section 11.1 tell of the FIPS library.
uint32_t DisconnectCode(uint32_t reason) {
  const bool fits = reason <= UINT16_MAX - SFTP_ERR_DISCONNECT_BASE;
  const bool taken = reason >= SFTP_ERR_FIPS_LOAD - SFTP_ERR_DISCONNECT_BASE &&
                     reason <= SFTP_ERR_FIPS_FINGERPRINT - SFTP_ERR_DISCONNECT_BASE;
  return SFTP_ERR_DISCONNECT_BASE + (fits && !taken ? reason : SSH_DISCONNECT_PROTOCOL_ERROR);
}

}  // namespace

// One row per message number: the phases in which it is legal, what else must hold, and who
// handles it. A message that is not legal now ends the connection.
struct CSSHSocket::Route {
  using Phases = uint32_t;
  using Guard = bool (*)(const CSSHSocket&);
  using Handler = void (*)(CSSHSocket&, Buffer&);

  static constexpr Phases Between(Phase first, Phase last) {
    Phases phases = 0;
    for (int phase = static_cast<int>(first); phase <= static_cast<int>(last); ++phase) {
      phases |= Phases{1} << phase;
    }
    return phases;
  }
  static constexpr Phases Only(Phase phase) { return Between(phase, phase); }

  bool IsLegal(const CSSHSocket& socket) const {
    const bool inPhase = ((phases >> static_cast<int>(socket.phase_)) & 1) != 0;
    return inPhase && (!guard || guard(socket));
  }
  bool IsStep(const CSSHSocket& socket) const { return step && step(socket); }

  uint8_t type = 0;
  Phases phases = 0;
  Guard guard = nullptr;
  Handler handler = nullptr;  // None drops the message.
  // Whether it takes the handshake or the login forward, as the answer to what we asked. What a
  // server sends unasked, such as keep-alives, banners or the same answer again, does not, so that
  // Timeout still ends a handshake that has stopped. None: never.
  Guard step = nullptr;
};

const CSSHSocket::Route& CSSHSocket::RouteOf(uint8_t type) {
  using S = CSSHSocket;
  using R = Route;
  constexpr R::Guard kProgress = [](const S&) { return true; };
  // Those that only a step of the login can call for: not again once the channel is asked for.
  constexpr R::Guard kLoginProgress = [](const S& s) { return s.phase_ <= Phase::kAuthentication; };
  constexpr R::Phases kAll = R::Between(Phase::kFirstExchange, Phase::kReady);
  // Strict key exchange allows only its own messages until the first NEWKEYS.
  constexpr R::Phases kOutsideStrictExchange = kAll & ~R::Only(Phase::kStrictFirstExchange);
  constexpr R::Phases kAuthenticating = R::Only(Phase::kAuthentication);
  constexpr R::Phases kChannel = R::Between(Phase::kChannelOpen, Phase::kReady);
  constexpr R::Phases kChannelSetUp = R::Between(Phase::kChannelOpen, Phase::kSftpInit);
  // RFC 4253 section 11.4: what we do not know is answered, in the order it came.
  constexpr R kUnknown{0, kOutsideStrictExchange, nullptr,
                       [](S& s, Buffer&) { s.SendUnimplemented(); }};

  // Channel messages are tolerated during a re-exchange: some servers send them, under sound keys.
  static const std::array<R, 256> kRoutes = [&] {
    const R rows[] = {
        {SSH_MSG_DISCONNECT, kAll, nullptr, [](S& s, Buffer& m) { s.OnDisconnect(m); }},
        {SSH_MSG_IGNORE, kOutsideStrictExchange},
        {SSH_MSG_UNIMPLEMENTED, kOutsideStrictExchange},
        {SSH_MSG_DEBUG, kOutsideStrictExchange},
        {SSH_MSG_SERVICE_ACCEPT, kOutsideStrictExchange,
         [](const S& s) {
           return s.phase_ == Phase::kService ||
                  (s.phase_ < Phase::kReady && s.ServiceAcceptMeansSuccess());
         },
         [](S& s, Buffer&) { s.OnServiceAccept(); }, kLoginProgress},
        // RFC 8308 section 2.4: a server may send it again, unasked, before USERAUTH_SUCCESS.
        {SSH_MSG_EXT_INFO, R::Between(Phase::kService, Phase::kReady), nullptr,
         [](S& s, Buffer& m) { s.OnExtensionInfo(m); },
         [](const S& s) { return !s.extensionInfoSeen_; }},
        {SSH_MSG_KEXINIT, kAll,
         [](const S& s) { return !s.exchange_ || s.exchange_->expected == SSH_MSG_KEXINIT; },
         [](S& s, Buffer& m) { s.OnKexInit(m); }, kProgress},
        {SSH_MSG_NEWKEYS, kAll,
         [](const S& s) { return s.exchange_ && s.exchange_->expected == SSH_MSG_NEWKEYS; },
         [](S& s, Buffer&) { s.OnNewKeys(); }, kProgress},
        {SSH_MSG_KEXDH_REPLY, kAll,
         [](const S& s) {
           return s.exchange_ &&
                  (s.exchange_->expected == SSH_MSG_KEXDH_REPLY || s.exchange_->InGroupExchange());
         },
         [](S& s, Buffer& m) { s.OnGroupOrReply(SSH_MSG_KEXDH_REPLY, m); }, kProgress},
        {SSH_MSG_KEX_DH_GEX_REPLY, kAll,
         [](const S& s) {
           return s.exchange_ && (s.exchange_->expected == SSH_MSG_KEX_DH_GEX_REPLY ||
                                  s.exchange_->InGroupExchange());
         },
         [](S& s, Buffer& m) { s.OnGroupOrReply(SSH_MSG_KEX_DH_GEX_REPLY, m); }, kProgress},
        {SSH_MSG_USERAUTH_FAILURE, kAuthenticating, nullptr,
         [](S& s, Buffer& m) { s.OnAuthFailure(m); }, kProgress},
        {SSH_MSG_USERAUTH_SUCCESS, kOutsideStrictExchange,
         [](const S& s) {
           return s.phase_ == Phase::kAuthentication ||
                  (s.phase_ < Phase::kReady && s.ServiceAcceptMeansSuccess());
         },
         [](S& s, Buffer&) { s.OnAuthSuccess(); }, kLoginProgress},
        // No event shows banners, and a server may send as many as it likes.
        {SSH_MSG_USERAUTH_BANNER, R::Between(Phase::kService, Phase::kAuthentication)},
        {SSH_MSG_USERAUTH_METHOD_REPLY, kAuthenticating,
         [](const S& s) { return s.auth_.Current() != AuthMethod::kNone; },
         [](S& s, Buffer& m) { s.OnMethodReply(m); }, kProgress},
        {SSH_MSG_USERAUTH_GSSAPI_TOKEN, kAuthenticating,
         [](const S& s) { return s.auth_.Current() == AuthMethod::kGssapi; },
         [](S& s, Buffer& m) { s.OnGssapiToken(AsBytes(m.GetText())); }, kProgress},
        // RFC 4462 sections 3.8 and 3.9: news of a failure, which USERAUTH_FAILURE follows.
        {SSH_MSG_USERAUTH_GSSAPI_ERROR, kAuthenticating},
        {SSH_MSG_USERAUTH_GSSAPI_ERRTOK, kAuthenticating,
         [](const S& s) { return s.auth_.Current() == AuthMethod::kGssapi; },
         [](S& s, Buffer&) { s.OnGssapiToken({}); }},
        {SSH_MSG_GLOBAL_REQUEST, kOutsideStrictExchange, nullptr,
         [](S& s, Buffer& m) { s.OnGlobalRequest(m); }},
        {SSH_MSG_CHANNEL_OPEN, kOutsideStrictExchange, nullptr,
         [](S& s, Buffer& m) { s.OnChannelOpen(m); }},
        {SSH_MSG_CHANNEL_OPEN_CONFIRMATION, kChannelSetUp,
         [](const S& s) { return !s.remote_.confirmed; },
         [](S& s, Buffer& m) { s.OnChannelConfirmed(m); }, kProgress},
        {SSH_MSG_CHANNEL_OPEN_FAILURE, kChannelSetUp,
         [](const S& s) { return !s.remote_.confirmed; },
         [](S&, Buffer&) { throw SessionFailure{SFTP_ERR_CHANNEL_REFUSED}; }, kProgress},
        {SSH_MSG_CHANNEL_WINDOW_ADJUST, kChannel, nullptr,
         [](S& s, Buffer& m) { s.OnWindowAdjust(m); }},
        {SSH_MSG_CHANNEL_DATA, R::Between(Phase::kSftpInit, Phase::kReady), nullptr,
         [](S& s, Buffer& m) { s.OnChannelData(m, false); }, kProgress},
        {SSH_MSG_CHANNEL_EXTENDED_DATA, kChannel, nullptr,
         [](S& s, Buffer& m) { s.OnChannelData(m, true); }},
        {SSH_MSG_CHANNEL_EOF, kChannel},
        {SSH_MSG_CHANNEL_CLOSE, kChannel, nullptr, [](S& s, Buffer&) { s.OnChannelClose(); }},
        {SSH_MSG_CHANNEL_REQUEST, kChannel, nullptr,
         [](S& s, Buffer& m) { s.OnChannelRequest(m); }},
        {SSH_MSG_CHANNEL_SUCCESS, kChannel, nullptr, [](S& s, Buffer&) { s.OnChannelSuccess(); },
         [](const S& s) { return s.phase_ == Phase::kSubsystem; }},
        {SSH_MSG_CHANNEL_FAILURE, kChannelSetUp, nullptr,
         [](S& s, Buffer&) { s.OnChannelFailure(); }, kProgress},
        {kReservedMessage},  // Legal nowhere.
    };
    std::array<R, 256> routes;
    routes.fill(kUnknown);
    for (const R& row : rows) routes[row.type] = row;
    return routes;
  }();
  return kRoutes[type];
}

bool CSSHSocket::InFirstExchange() const {
  return phase_ == Phase::kFirstExchange || phase_ == Phase::kStrictFirstExchange;
}

// An event may pump messages and so enter here again. All that is left to do is in the members,
// and the inner call simply takes it over.
void CSSHSocket::ProcessInput() {
  while (IsOpen()) {
    if (!channelInput_.empty()) {
      DeliverSftpReply();
    } else if (const std::optional<uint8_t> type = packet_->Read()) {
      const Route& route = RouteOf(*type);
      Require(route.IsLegal(*this));
      // In a ready session only the replies that an operation waits for show progress.
      if (phase_ < Phase::kReady && route.IsStep(*this)) owner_->OnHandshakeProgress();
      if (route.handler) route.handler(*this, packet_->Payload());
    } else {
      return FlushOutputQueue();
    }
  }
}

void CSSHSocket::OnDisconnect(Buffer& message) {
  const uint32_t code = DisconnectCode(message.GetInt());
  Require(phase_ >= Phase::kSubsystem, code);
  owner_->OnServerDisconnect(code);
}

// RFC 8308 section 3.1.
void CSSHSocket::OnExtensionInfo(Buffer& message) {
  extensionInfoSeen_ = true;
  for (uint32_t count = message.GetInt(); count > 0 && !message.Malformed(); --count) {
    const std::string_view name = message.GetText();
    const std::string_view value = message.GetText();
    if (name != "server-sig-algs") continue;
    for (const std::string_view best : {"rsa-sha2-512", "rsa-sha2-256"}) {
      if (NameListHas(value, best)) rsaAlgorithm_ = best;
      if (rsaAlgorithm_ == best) break;
    }
  }
}

// RFC 4254 section 4: we grant none, keep-alives included, but one that wants a reply gets it.
void CSSHSocket::OnGlobalRequest(Buffer& message) {
  message.GetString();
  const bool wantReply = message.GetChar() != 0;
  Require(!message.Malformed());
  if (!wantReply) return;
  packet_->Start(SSH_MSG_REQUEST_FAILURE);
  SendPacket();
}

// RFC 4253 section 11.4: the number is that of the packet that we do not understand.
void CSSHSocket::SendUnimplemented() {
  packet_->Start(SSH_MSG_UNIMPLEMENTED).PutInt(packet_->ReadSequence());
  SendPacket();
}

}  // namespace kestorin
