#include "fuzz/ssh_server.h"

#include <utility>

#include "Component/crypto/crypto_ecdh.h"
#include "Component/crypto/signature.h"
#include "Component/ssh/protocol.h"
#include "Component/ssh/sftp_packet.h"
#include "fuzz/wire.h"

namespace kestorin::fuzz {
namespace {

// One of each class.
constexpr std::string_view kCiphers[] = {
    "none",       "aes128-ctr", "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com",
    "aes192-cbc", "3des-cbc",   "blowfish-cbc",           "cast128-cbc",
    "des-cbc"};
constexpr std::string_view kMacs[] = {"none", "hmac-sha1-96", "hmac-sha2-512",
                                      "hmac-sha2-256-etm@openssh.com"};
constexpr std::string_view kCompressions[] = {"none", "zlib", "zlib@openssh.com"};

// Small, so that an upload runs into it.
constexpr uint32_t kWindow = 40'000;
constexpr uint32_t kMaxPacket = 33'000;

cryptECDH& HostKey() {
  static cryptECDH key(kNistP256);
  [[maybe_unused]] static const bool generated = key.GenerateKey(0);
  return key;
}

CompressionMethod MethodOf(std::string_view name) {
  if (name == "none") return CompressionMethod::kNone;
  return name == "zlib" ? CompressionMethod::kImmediate : CompressionMethod::kDelayed;
}

}  // namespace

Suite Suite::Choose(Step& step) {
  return {step.OneOf(kCiphers), step.OneOf(kMacs), step.OneOf(kCompressions), !step.Flag()};
}

std::string AllCiphers() {
  std::string list;
  for (const std::string_view name : kCiphers) list.append(name).append(",");
  return list;
}

void SshServer::Identify(std::string_view line) {
  serverLine_ = line;
  wire::Deliver(AsBytes(serverLine_ + "\r\n"));
}

void SshServer::Flush() {
  packet_.Send();
  wire::Deliver(packet_.Output().View());
  packet_.Output().Clear();
}

void SshServer::Send(Bytes message) {
  if (message.empty()) return;
  packet_.Start(message.front()).Append(message.subspan(1));
  Flush();
  if (message.front() != SSH_MSG_USERAUTH_SUCCESS) return;
  Listen();  // What the client has said until now is not compressed.
  packet_.StartDelayedCompression();
}

void SshServer::SendChannelData(Bytes data) {
  Buffer& message = packet_.Start(SSH_MSG_CHANNEL_DATA);
  message.PutInt(0);
  message.PutString(data);
  Flush();
}

void SshServer::Listen() {
  std::string sent = wire::TakeSent();
  if (clientLine_.empty()) {
    const size_t start = sent.find("SSH-2.0-");  // Requests to a proxy may come before it.
    if (start == std::string::npos) return;
    const size_t end = sent.find("\r\n", start);
    clientLine_ = sent.substr(start, end - start);
    sent.erase(0, end + 2);
  }
  if (deaf_) return;
  try {
    packet_.Input().Append(AsBytes(sent));
    while (const auto type = packet_.Read()) Hear(*type, packet_.Payload());
  } catch (const SessionFailure&) {
    deaf_ = true;
  } catch (const BufferFull&) {
    deaf_ = true;
  }
}

void SshServer::Hear(uint8_t type, Buffer& message) {
  switch (type) {
    case SSH_MSG_KEXINIT:
      clientKexInit_ = std::string(1, type).append(message.Text());
      break;
    case SSH_MSG_KEXDH_INIT:
      clientValue_ = message.Text();
      break;
    case SSH_MSG_USERAUTH_REQUEST:
      for (int unused = 0; unused < 3; ++unused) message.GetString();  // User, service, method.
      message.GetChar();
      userKey_ = message.Text();
      break;
    case SSH_MSG_CHANNEL_DATA:
      message.GetInt();
      channelData_ += message.GetText();
      break;
  }
}

void SshServer::AdvanceKeyExchange(const Suite& suite) {
  Listen();
  switch (stage_) {
    case Stage::kKexInit:
      suite_ = suite;
      return SendKexInit();
    case Stage::kReply:
      return SendKexReply();
    case Stage::kNewKeys:
      break;
  }
  packet_.Start(SSH_MSG_NEWKEYS);
  Flush();
  Algorithms send = DeriveAlgorithms("BDF");
  if (!suite_.deflates) send.compression = CompressionMethod::kNone;
  packet_.SwitchKeys(std::move(send), DeriveAlgorithms("ACE"), Z_BEST_SPEED);
  stage_ = Stage::kKexInit;
}

void SshServer::ExchangeKeys(const Suite& suite) {
  for (int message = 0; message < 3; ++message) {
    AdvanceKeyExchange(suite);
    wire::Pump();
  }
}

void SshServer::SendKexInit() {
  Buffer message;
  message.PutChar(SSH_MSG_KEXINIT);
  message.AppendCString("a cookie of mine");
  message.PutCString("ecdh-sha2-nistp256");
  message.PutCString(HostKey().GetName());
  for (const auto list : {suite_.cipher, suite_.mac, suite_.compression, std::string_view()}) {
    message.PutCString(list);
    message.PutCString(list);
  }
  message.PutChar(false);
  message.PutInt(0);
  serverKexInit_ = message.Text();
  Send(message.View());
  stage_ = Stage::kReply;
}

// RFC 5656 section 4.
void SshServer::SendKexReply() {
  cryptECDH agreement(kNistP256);
  Buffer theirs(AsBytes(clientValue_)), ours, secret, hashInput;
  if (!agreement.GenerateKey(0) || !agreement.PutPublicValue(ours) ||
      agreement.Agree(theirs, hashInput, secret) != SFTP_OK) {
    return;
  }
  const SecretBytes hostKey = HostKey().GetPublicKeyBlob();
  hashInput.Clear();  // Agree has written the two values in a client's order.
  for (const auto* text : {&clientLine_, &serverLine_, &clientKexInit_, &serverKexInit_}) {
    hashInput.PutCString(*text);
  }
  hashInput.PutString(hostKey);
  secret_ = CopyOf(secret);
  exchangeHash_ =
      Hash(Digest::kSha256, {hashInput.View(), AsBytes(clientValue_), ours.View(), secret_});
  if (sessionId_.empty()) sessionId_ = exchangeHash_;

  Buffer& reply = packet_.Start(SSH_MSG_KEXDH_REPLY);
  reply.PutString(hostKey);
  reply.Append(ours.View());
  reply.PutString(HostKey().Sign(exchangeHash_));
  Flush();
  stage_ = Stage::kNewKeys;
}

// The letters of the IV, the key and the MAC key (RFC 4253 section 7.2).
Algorithms SshServer::DeriveAlgorithms(std::string_view letters) const {
  const auto derive = [&](size_t index) {
    const Bytes letter = AsBytes(letters.substr(index, 1));
    SecretBytes key = Hash(Digest::kSha256, {secret_, exchangeHash_, letter, sessionId_});
    const SecretBytes more = Hash(Digest::kSha256, {secret_, exchangeHash_, key});
    key.insert(key.end(), more.begin(), more.end());
    return key;
  };
  Algorithms made{CreateCipher(suite_.cipher), CreateMac(suite_.mac), MethodOf(suite_.compression)};
  made.cipher->SetIV(derive(0).data());
  made.cipher->SetKey(derive(1).data());
  made.mac->SetKey(derive(2).data());
  return made;
}

void SshServer::AcceptUserKey() {
  Listen();
  packet_.Start(SSH_MSG_USERAUTH_METHOD_REPLY).AppendCString(userKey_);
  Flush();
}

void SshServer::LetIn() {
  for (const uint8_t type : {SSH_MSG_SERVICE_ACCEPT, SSH_MSG_USERAUTH_SUCCESS}) {
    Send({&type, 1});
    wire::Pump();
  }
  Buffer& confirmation = packet_.Start(SSH_MSG_CHANNEL_OPEN_CONFIRMATION);
  for (const uint32_t field : {0u, 0u, kWindow, kMaxPacket}) confirmation.PutInt(field);
  Flush();
  packet_.Start(SSH_MSG_CHANNEL_SUCCESS).PutInt(0);
  Flush();
  constexpr uint8_t kVersion[] = {0, 0, 0, 5, SSH_FXP_VERSION, 0, 0, 0, kSftpVersion};
  SendChannelData(kVersion);
  wire::Pump();
  TakeChannelData();
}

std::string SshServer::TakeChannelData() {
  Listen();
  if (channelData_.empty()) return {};
  Buffer& adjustment = packet_.Start(SSH_MSG_CHANNEL_WINDOW_ADJUST);
  adjustment.PutInt(0);
  adjustment.PutInt(channelData_.size());
  Flush();
  return std::exchange(channelData_, {});
}

}  // namespace kestorin::fuzz
