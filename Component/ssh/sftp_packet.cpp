#include "Component/ssh/sftp_packet.h"

#include <algorithm>

#include "Component/ssh/protocol.h"

namespace kestorin {

std::unique_ptr<SftpPacket> SftpReassembler::ReassembleSftpReply(Bytes& data) {
  while (!InsideBody()) {
    if (data.empty()) return nullptr;
    header_[headerSize_++] = data.front();
    data = data.subspan(1);
    if (InsideBody()) StartReply();
  }
  const size_t count = std::min<size_t>(missing_, data.size());
  reply_->body.Append(data.first(count));
  data = data.subspan(count);
  missing_ -= count;
  if (missing_ > 0) return nullptr;
  headerSize_ = 0;
  return std::move(reply_);
}

void SftpReassembler::StartReply() {
  const uint32_t length = LoadU32(header_.data());
  Require(length >= 1 && length <= kMaxLength);
  if (!reply_) reply_ = std::make_unique<SftpPacket>();
  reply_->type = header_[4];
  reply_->body.Clear();
  missing_ = length - 1;
}

std::optional<uint32_t> SftpReassembler::PartialId() const {
  if (!InsideBody() || !reply_ || reply_->body.Length() < sizeof(uint32_t)) return std::nullopt;
  return LoadU32(reply_->body.View().data());
}

void SftpReassembler::Recycle(std::unique_ptr<SftpPacket> reply) {
  if (!reply_) reply_ = std::move(reply);
}

}  // namespace kestorin
