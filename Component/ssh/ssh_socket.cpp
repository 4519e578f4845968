#include "Component/ssh/ssh_socket.h"

#include <algorithm>

#include "Component/ssh/protocol.h"
#include "Platform/time.h"

namespace kestorin {
namespace {

constexpr uint32_t kReadSize = 129'000;
constexpr uint32_t kWriteSize = 256 * 1024;

uint32_t CodeOfCurrentException() {
  try {
    throw;
  } catch (const SessionFailure& failure) {
    return failure.code;
  } catch (const std::bad_alloc&) {
    return SFTP_ERR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return SFTP_ERR_PROTOCOL;  // Above all BufferFull: the peer has us hold more than we can.
  }
}

}  // namespace

CSSHSocket::CSSHSocket(std::shared_ptr<SessionOwner> owner)
    : owner_(std::move(owner)), localWindow_(Settings().workSize) {}

// The keys go now, not with the object, which a notification further up the stack may still hold.
void CSSHSocket::Close() {
  CqelWinSocket::Close();
  channelInput_ = {};
  packet_.reset();
  exchange_.reset();
  userKey_.reset();
  gssapi_.reset();
  lease_.reset();
}

// Another thread may have closed the socket while this one waited for its turn.
void CSSHSocket::DispatchSafely(const SocketMessage& message) noexcept {
  const std::lock_guard turn(owner_->Turns());
  if (IsOpen()) CqelWinSocket::DispatchSafely(message);
}

void CSSHSocket::OnException() {
  if (IsOpen()) owner_->OnConnectResult(CodeOfCurrentException());
}

void CSSHSocket::OnConnect(uint32_t error) {
  if (error != 0) return owner_->OnConnectResult(error);
  SendIdentification();
}

void CSSHSocket::OnReceive(uint32_t) {
  bool received = true;
  if (phase_ != Phase::kIdentification) {
    received = ReadSocket(kReadSize) > 0;
  } else if (!ProcessIdentification()) {
    return;
  }
  ProcessInput();
  if (received && IsOpen() && packet_->HasPartialPacket()) packetUnderWay_ = GetTickCount64();
}

std::optional<uint64_t> CSSHSocket::TakePacketUnderWay() {
  return std::exchange(packetUnderWay_, std::nullopt);
}

void CSSHSocket::OnSend(uint32_t) {
  writable_ = true;
  FlushOutputQueue();
}

void CSSHSocket::OnClose(uint32_t error) {
  // An event that pumps messages can bring the close before the packets behind its own.
  if (phase_ != Phase::kIdentification) ProcessInput();
  if (IsOpen()) owner_->OnSocketClose(error);
}

void CSSHSocket::OnTimer(uint32_t) { owner_->OnTimer(); }

void CSSHSocket::OnMessage(WPARAM, LPARAM) { owner_->OnPostedCallback(); }

void CSSHSocket::NoteHandshakeProgress() { owner_->OnHandshakeProgress(); }

void CSSHSocket::ResumeInterruptedInput() {
  if (!channelInput_.empty() || !packet_->Input().Empty()) PostEvent(FD_READ);
}

void CSSHSocket::SendKeepAlive() {
  if (phase_ != Phase::kReady) return;
  packet_->Start(SSH_MSG_IGNORE).PutCString("");
  SendPacket();
}

int CSSHSocket::ReadSocket(uint32_t limit) {
  Buffer& input = packet_->Input();
  const int count = Receive({input.Extend(limit), limit});
  input.ConsumeEnd(limit - std::max(count, 0));
  return count;
}

void CSSHSocket::SendPacket(uint32_t extraPadding) {
  packet_->Send(extraPadding);
  WriteSocket();
}

void CSSHSocket::WriteSocket() {
  Buffer& output = packet_->Output();
  while (writable_ && !output.Empty()) {
    const int count = Send(output.View().first(std::min(output.Length(), kWriteSize)));
    writable_ = count > 0;
    if (writable_) output.Consume(count);
  }
}

}  // namespace kestorin
