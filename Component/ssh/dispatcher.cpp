// The receive loop: which message is legal in which phase, and who handles it.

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

// An event may pump messages and so enter here again. All that is left to do is in the members,
// and the inner call simply takes it over.
void CSSHSocket::ProcessInput() {
  while (IsOpen()) {
    if (!channelInput_.empty()) {
      DeliverSftpReply();
    } else if (const std::optional<uint8_t> type = packet_->Read()) {
      Require(IsLegalNow(*type));
      Dispatch(*type, packet_->Payload());
    } else {
      return FlushOutputQueue();
    }
  }
}

// Channel messages are tolerated during a re-exchange: some servers send them, under sound keys.
bool CSSHSocket::IsLegalNow(uint8_t type) const {
  const bool authenticating = phase_ == Phase::kAuthentication;
  switch (type) {
    case SSH_MSG_KEXINIT:
      return !exchange_ || exchange_->expected == type;
    case SSH_MSG_KEXDH_REPLY:
    case SSH_MSG_KEX_DH_GEX_REPLY:
      return exchange_ && (exchange_->expected == type || exchange_->InGroupExchange());
    case SSH_MSG_NEWKEYS:
      return exchange_ && exchange_->expected == type;
    case SSH_MSG_EXT_INFO:
      return phase_ >= Phase::kService;
    case SSH_MSG_SERVICE_ACCEPT:
      return phase_ == Phase::kService || (phase_ < Phase::kReady && ServiceAcceptMeansSuccess());
    case SSH_MSG_USERAUTH_SUCCESS:
      return authenticating || (phase_ < Phase::kReady && ServiceAcceptMeansSuccess());
    case SSH_MSG_USERAUTH_BANNER:
      return authenticating || phase_ == Phase::kService;
    case SSH_MSG_USERAUTH_FAILURE:
    case SSH_MSG_USERAUTH_GSSAPI_ERROR:
      return authenticating;
    case SSH_MSG_USERAUTH_METHOD_REPLY:
      return authenticating && auth_.Current() != AuthMethod::kNone;
    case SSH_MSG_USERAUTH_GSSAPI_TOKEN:
    case SSH_MSG_USERAUTH_GSSAPI_ERRTOK:
      return authenticating && auth_.Current() == AuthMethod::kGssapi;
    case SSH_MSG_CHANNEL_OPEN_CONFIRMATION:
    case SSH_MSG_CHANNEL_OPEN_FAILURE:
      return phase_ >= Phase::kChannelOpen && phase_ < Phase::kReady && !remote_.confirmed;
    case SSH_MSG_CHANNEL_FAILURE:
      return phase_ >= Phase::kChannelOpen && phase_ < Phase::kReady;
    case SSH_MSG_CHANNEL_DATA:
      return phase_ >= Phase::kSftpInit;
    case SSH_MSG_CHANNEL_WINDOW_ADJUST:
    case SSH_MSG_CHANNEL_EXTENDED_DATA:
    case SSH_MSG_CHANNEL_EOF:
    case SSH_MSG_CHANNEL_CLOSE:
    case SSH_MSG_CHANNEL_REQUEST:
    case SSH_MSG_CHANNEL_SUCCESS:
      return phase_ >= Phase::kChannelOpen;
    default:
      return type != kReservedMessage;
  }
}

void CSSHSocket::Dispatch(uint8_t type, Buffer& message) {
  // clang-format off
  switch (type) {
    case SSH_MSG_DISCONNECT:                return OnDisconnect(message);
    case SSH_MSG_SERVICE_ACCEPT:            return OnServiceAccept();
    case SSH_MSG_EXT_INFO:                  return OnExtensionInfo(message);
    case SSH_MSG_KEXINIT:                   return OnKexInit(message);
    case SSH_MSG_NEWKEYS:                   return OnNewKeys();
    case SSH_MSG_KEXDH_REPLY:
    case SSH_MSG_KEX_DH_GEX_REPLY:          return OnGroupOrReply(type, message);
    case SSH_MSG_USERAUTH_FAILURE:          return OnAuthFailure(message);
    case SSH_MSG_USERAUTH_SUCCESS:          return OnAuthSuccess();
    case SSH_MSG_USERAUTH_METHOD_REPLY:     return OnMethodReply(message);
    case SSH_MSG_USERAUTH_GSSAPI_TOKEN:     return OnGssapiToken(AsBytes(message.GetText()));
    case SSH_MSG_USERAUTH_GSSAPI_ERRTOK:    return OnGssapiToken({});
    case SSH_MSG_CHANNEL_OPEN_CONFIRMATION: return OnChannelConfirmed(message);
    case SSH_MSG_CHANNEL_OPEN_FAILURE:      throw SessionFailure{SFTP_ERR_CHANNEL_REFUSED};
    case SSH_MSG_CHANNEL_WINDOW_ADJUST:     return OnWindowAdjust(message);
    case SSH_MSG_CHANNEL_DATA:              return OnChannelData(message, false);
    case SSH_MSG_CHANNEL_EXTENDED_DATA:     return OnChannelData(message, true);
    case SSH_MSG_CHANNEL_CLOSE:             return OnChannelClose();
    case SSH_MSG_CHANNEL_REQUEST:           return OnChannelRequest(message);
    case SSH_MSG_CHANNEL_SUCCESS:           return OnChannelSuccess();
    case SSH_MSG_CHANNEL_FAILURE:           return OnChannelFailure();
    default:                                return;  // Banners too: no event shows them.
  }
  // clang-format on
}

void CSSHSocket::OnDisconnect(Buffer& message) {
  const uint32_t code = DisconnectCode(message.GetInt());
  Require(phase_ >= Phase::kSubsystem, code);
  owner_->OnServerDisconnect(code);
}

// RFC 8308 section 3.1.
void CSSHSocket::OnExtensionInfo(Buffer& message) {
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

}  // namespace kestorin
