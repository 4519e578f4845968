// The SSH message numbers (RFC 4250 section 4.1), and how a session ends when it cannot go on.
#pragma once

#include <kestorin/sftp.h>

#include <cstdint>

namespace kestorin {

enum SshMessage : uint8_t {
  SSH_MSG_DISCONNECT = 1,
  SSH_MSG_IGNORE = 2,
  SSH_MSG_UNIMPLEMENTED = 3,
  SSH_MSG_DEBUG = 4,
  SSH_MSG_SERVICE_REQUEST = 5,
  SSH_MSG_SERVICE_ACCEPT = 6,
  SSH_MSG_EXT_INFO = 7,
  SSH_MSG_KEXINIT = 20,
  SSH_MSG_NEWKEYS = 21,
  SSH_MSG_KEXDH_INIT = 30,
  SSH_MSG_KEXDH_REPLY = 31,  // Under group exchange this number carries the group.
  SSH_MSG_KEX_DH_GEX_INIT = 32,
  SSH_MSG_KEX_DH_GEX_REPLY = 33,
  SSH_MSG_KEX_DH_GEX_REQUEST = 34,
  SSH_MSG_USERAUTH_REQUEST = 50,
  SSH_MSG_USERAUTH_FAILURE = 51,
  SSH_MSG_USERAUTH_SUCCESS = 52,
  SSH_MSG_USERAUTH_BANNER = 53,
  SSH_MSG_USERAUTH_METHOD_REPLY = 60,  // Each method gives this number its own meaning.
  SSH_MSG_USERAUTH_INFO_RESPONSE = 61,
  SSH_MSG_USERAUTH_GSSAPI_TOKEN = 61,
  SSH_MSG_USERAUTH_GSSAPI_ERROR = 64,
  SSH_MSG_USERAUTH_GSSAPI_ERRTOK = 65,
  SSH_MSG_USERAUTH_GSSAPI_MIC = 66,
  SSH_MSG_GLOBAL_REQUEST = 80,
  SSH_MSG_REQUEST_SUCCESS = 81,
  SSH_MSG_REQUEST_FAILURE = 82,
  SSH_MSG_CHANNEL_OPEN = 90,
  SSH_MSG_CHANNEL_OPEN_CONFIRMATION = 91,
  SSH_MSG_CHANNEL_OPEN_FAILURE = 92,
  SSH_MSG_CHANNEL_WINDOW_ADJUST = 93,
  SSH_MSG_CHANNEL_DATA = 94,
  SSH_MSG_CHANNEL_EXTENDED_DATA = 95,
  SSH_MSG_CHANNEL_EOF = 96,
  SSH_MSG_CHANNEL_CLOSE = 97,
  SSH_MSG_CHANNEL_REQUEST = 98,
  SSH_MSG_CHANNEL_SUCCESS = 99,
  SSH_MSG_CHANNEL_FAILURE = 100,
};

inline constexpr uint32_t SSH_DISCONNECT_PROTOCOL_ERROR = 2;
inline constexpr uint32_t SSH_DISCONNECT_BY_APPLICATION = 11;
inline constexpr uint32_t SSH_OPEN_ADMINISTRATIVELY_PROHIBITED = 1;

// Unwinds to CSSHSocket::OnException, which ends the connection with the code.
struct SessionFailure {
  uint32_t code;
};

inline void Require(bool condition, uint32_t code = SFTP_ERR_PROTOCOL) {
  if (!condition) throw SessionFailure{code};
}

}  // namespace kestorin
