// The session channel (RFC 4254), the start of the server's SFTP program and the byte stream to and
// from it. Ours is the only channel, so the recipient number of incoming messages says nothing.

#include "Component/ssh/protocol.h"
#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

constexpr std::string_view kExecCommand =
    "test -x /usr/lib/sftp-server && exec /usr/lib/sftp-server\n"
    "test -x /usr/local/lib/sftp-server && exec /usr/local/lib/sftp-server\n"
    "exec sftp-server";

// Requests gather up to this size: large enough to save system calls, small enough for the cache.
constexpr uint32_t kBatchSize = 128 * 1024;

}  // namespace

void CSSHSocket::OpenChannel() {
  phase_ = Phase::kChannelOpen;
  Buffer& message = packet_->Start(SSH_MSG_CHANNEL_OPEN);
  message.PutCString("session");
  message.PutInt(0);
  message.PutInt(localWindow_.Size());
  message.PutInt(localWindow_.MaxPacket());
  SendPacket();
}

Buffer& CSSHSocket::StartChannelMessage(uint8_t type) {
  Buffer& message = packet_->Start(type);
  message.PutInt(remote_.number);
  return message;
}

void CSSHSocket::RequestProgram(std::string_view how, std::string_view what) {
  phase_ = Phase::kSubsystem;
  Buffer& message = StartChannelMessage(SSH_MSG_CHANNEL_REQUEST);
  message.PutCString(how);
  message.PutChar(true);  // We want a reply.
  message.PutCString(what);
  SendPacket();
}

void CSSHSocket::OnChannelConfirmed(Buffer& message) {
  message.GetInt();
  remote_.confirmed = true;
  remote_.number = message.GetInt();
  remote_.window = message.GetInt();
  remote_.maxPacket = message.GetInt();
  Require(!message.Malformed());
  RequestProgram("subsystem", "sftp");
}

void CSSHSocket::OnChannelSuccess() {
  if (phase_ == Phase::kChannelOpen) return RequestProgram("subsystem", "sftp");
  if (phase_ != Phase::kSubsystem) return;
  phase_ = Phase::kSftpInit;
  NewSftpPacket(SSH_FXP_INIT).PutInt(kSftpVersion);
  SendSftpPacket();
}

void CSSHSocket::OnChannelFailure() {
  Require(!execUsed_, SFTP_ERR_NO_SUBSYSTEM);
  execUsed_ = true;
  RequestProgram("exec", kExecCommand);
}

void CSSHSocket::OnWindowAdjust(Buffer& message) {
  message.GetInt();
  remote_.window += message.GetInt();
}

// The server's error stream is dropped, but it uses up the window like any other data.
void CSSHSocket::OnChannelData(Buffer& message, bool extended) {
  message.GetInt();
  if (extended) message.GetInt();
  const std::optional<Bytes> data = message.GetString();
  Require(data && !message.Malformed());
  if (!extended) channelInput_ = *data;

  if (const uint32_t grant = localWindow_.Consume(data->size(), Settings().workSize)) {
    StartChannelMessage(SSH_MSG_CHANNEL_WINDOW_ADJUST).PutInt(grant);
    packet_->Send();
    FlushOutputQueue();
  }
}

// The first reply makes the session ready as soon as its header is in.
void CSSHSocket::DeliverSftpReply() {
  std::unique_ptr<SftpPacket> reply = replies_.ReassembleSftpReply(channelInput_);
  const bool first = phase_ == Phase::kSftpInit && (reply || replies_.InsideBody());
  if (reply) {
    owner_->OnSftpReply(*reply);
    replies_.Recycle(std::move(reply));
  } else if (const std::optional<uint32_t> id = replies_.PartialId()) {
    owner_->OnSftpReplyUnderWay(*id);
  }
  if (first) OnSessionReady();
}

void CSSHSocket::OnSessionReady() {
  phase_ = Phase::kReady;
  owner_->OnConnectResult(SFTP_OK);
}

// We carry out no request of the server's.
void CSSHSocket::OnChannelRequest(Buffer& message) {
  message.GetInt();
  message.GetString();
  const bool wantReply = message.GetChar() != 0;
  if (!wantReply) return;
  StartChannelMessage(SSH_MSG_CHANNEL_FAILURE);
  SendPacket();
}

// RFC 4254 section 5.1: a server may offer channels (forwarded ports, X11, an agent); we asked for
// none and take none.
void CSSHSocket::OnChannelOpen(Buffer& message) {
  message.GetString();
  const uint32_t theirs = message.GetInt();
  Require(!message.Malformed());
  Buffer& refusal = packet_->Start(SSH_MSG_CHANNEL_OPEN_FAILURE);
  refusal.PutInt(theirs);
  refusal.PutInt(SSH_OPEN_ADMINISTRATIVELY_PROHIBITED);
  refusal.PutCString("This client opens no channels for the server");
  refusal.PutCString("en");
  SendPacket();
}

void CSSHSocket::OnChannelClose() {
  StartChannelMessage(SSH_MSG_CHANNEL_CLOSE);
  packet_->Send();
  Buffer& farewell = packet_->Start(SSH_MSG_DISCONNECT);
  farewell.PutInt(SSH_DISCONNECT_BY_APPLICATION);
  farewell.PutCString("Session closed ok");
  farewell.PutCString("en");
  SendPacket();

  const bool commandFailed = execUsed_ && phase_ != Phase::kReady;
  owner_->OnSocketClose(commandFailed ? SFTP_ERR_NO_SUBSYSTEM : SFTP_OK);
}

Buffer& CSSHSocket::NewSftpPacket(uint8_t type) {
  request_.Clear();
  request_.PutChar(type);
  return request_;
}

void CSSHSocket::SendSftpPacket() {
  channelOutput_.PutString(request_.View());
  if (channelOutput_.Length() >= kBatchSize) FlushOutputQueue();
}

void CSSHSocket::FlushOutputQueue() {
  SendChannelData();
  WriteSocket();
}

void CSSHSocket::SendChannelData() {
  if (exchange_) return;
  // However large a packet the server takes, no WRITE of ours needs a larger one.
  const uint32_t maxPacket = std::min(remote_.maxPacket, kBatchSize);
  while (const size_t count =
             std::min<uint64_t>({channelOutput_.Length(), maxPacket, remote_.window})) {
    StartChannelMessage(SSH_MSG_CHANNEL_DATA).PutString(channelOutput_.View().first(count));
    packet_->Send();
    channelOutput_.Consume(count);
    remote_.window -= count;
  }
}

}  // namespace kestorin
