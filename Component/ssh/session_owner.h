// All that an SSH session knows of the component it works for.
#pragma once

#include <kestorin/sftp.h>

#include <string>
#include <string_view>

#include "Component/foundation/text.h"
#include "Component/ssh/sftp_packet.h"
#include "Component/ssh/turn_lock.h"

namespace kestorin {

enum FingerprintType : uint32_t {
  FINGERPRINT_RAW,
  FINGERPRINT_HEX,
  FINGERPRINT_MD5,
  FINGERPRINT_SHA1,
  FINGERPRINT_SHA256,
  FINGERPRINT_SHA512,
};

inline constexpr uint32_t kDefaultWorkSize = 32'768;
inline constexpr uint32_t kWindowPerWorkSize = 16;
// Some servers keep the channel window in a signed 32-bit number.
inline constexpr uint32_t kMaxWorkSize = INT32_MAX / kWindowPerWorkSize;

// The properties that a session reads, each at the moment it needs it.
struct SessionSettings {
  CComBSTR2 hostname;
  CComBSTR2 clientName;
  CComBSTR2 login;
  CComBSTR2 password;
  SecretBytes privateKey;
  uint32_t authentication = SFTP_AUTH_PASSWORD;
  CComBSTR2 keyExchangeList;
  CComBSTR2 keySignatureList;
  CComBSTR2 encryptionList;
  CComBSTR2 hmacList;
  uint16_t compression = 0;
  uint32_t fingerprintType = FINGERPRINT_SHA1;
  uint32_t workSize = kDefaultWorkSize;
};

struct CryptoInformation {
  std::string serverToClient;
  std::string clientToServer;
  std::string keyAlgorithms;
};

// Any of these calls may run application code, which may close the session: ask IsOpen() after.
class SessionOwner {
 public:
  virtual ~SessionOwner() = default;

  TurnLock& Turns() { return turns_; }
  virtual SessionSettings& Settings() = 0;

  virtual void OnIdentification(std::string_view line, uint32_t quirks) = 0;
  // The server has taken the handshake or the login a step further, so the wait for it starts
  // again. Nothing else that it sends shows that it is getting anywhere.
  virtual void OnHandshakeProgress() = 0;
  // Both answer whether the application accepts.
  virtual bool FireHostFingerprint(std::string_view fingerprint) = 0;
  virtual bool FireCryptoInformation(const CryptoInformation& information) = 0;
  virtual void FireLoginPrompt(std::string_view prompt, CComBSTR2& answer) = 0;

  // 0 when the session is ready; any other code ends the connection.
  virtual void OnConnectResult(uint32_t code) = 0;
  virtual void OnServerDisconnect(uint32_t code) = 0;
  virtual void OnSocketClose(uint32_t error) = 0;
  virtual void OnTimer() = 0;
  virtual void OnPostedCallback() = 0;
  virtual void OnSftpReply(SftpPacket& reply) = 0;
  // More of a reply has come than makes it whole; a large one on a slow link takes a while.
  virtual void OnSftpReplyUnderWay(uint32_t id) = 0;

 private:
  TurnLock turns_;
};

}  // namespace kestorin
