/*
 * Turns messages into SSH packets and back. To send, Start opens the one shared message buffer,
 * the caller appends its fields, and Send compresses, pads and encrypts the result into the
 * output. To receive, Read opens a packet once the input holds it whole and leaves its message in
 * the payload. Each direction has its own algorithms and sequence number; SwitchKeys replaces the
 * algorithms but lets the numbers run on. During a key exchange, other messages are held and sent
 * under the new keys.
 */
#include "Component/ssh/packet.h"

#include <algorithm>
#include <array>

#include "Component/crypto/crypto_digest.h"
#include "Component/ssh/protocol.h"

namespace kestorin {
namespace {

constexpr uint32_t kLengthSize = 4;
constexpr uint32_t kHeaderSize = 5;  // The packet length and the padding length.
constexpr uint32_t kMinLength = 5;
constexpr uint32_t kMinPadding = 4;
constexpr uint32_t kBulkMessage = 16 * 1024;
constexpr uint32_t kRandomPoolSize = 1024;
constexpr std::array<uint8_t, kHeaderSize> kBlankHeader{};

bool IsKeyExchangeMessage(uint8_t type) {
  return type >= SSH_MSG_KEXINIT && type < SSH_MSG_USERAUTH_REQUEST;
}

}  // namespace

// A cipher with a tag needs no MAC, so its length becomes 0. `clearHeader` is the part of the
// packet that block alignment leaves out: the 4 length bytes with a tag or encrypt-then-MAC,
// otherwise nothing.
void Packet::Direction::Adopt(Algorithms next) {
  algorithms = std::move(next);
  block = algorithms.cipher->BlockSize();
  tag = algorithms.cipher->TagLength();
  mac = tag > 0 ? 0 : algorithms.mac->MacLength();
  encryptThenMac = mac > 0 && algorithms.mac->EncryptThenMac();
  clearHeader = tag > 0 || encryptThenMac ? kLengthSize : 0;
}

void Packet::SwitchKeys(Algorithms send, Algorithms receive, int compressionLevel) {
  deflater_.reset();
  inflater_.reset();
  if (send.compression != CompressionMethod::kNone) deflater_.emplace(compressionLevel);
  if (receive.compression != CompressionMethod::kNone) inflater_.emplace();
  send_.Adopt(std::move(send));
  receive_.Adopt(std::move(receive));

  // This must come before the loop, or Send would put each message straight back into `held_` and
  // the loop would not end.
  holding_ = false;
  while (!held_.Empty()) {
    const uint32_t extraPadding = held_.GetInt();
    message_.Clear();
    message_.Append(*held_.GetString());
    Send(extraPadding);
  }
}

bool Packet::Compresses(const Direction& direction) const {
  const CompressionMethod method = direction.algorithms.compression;
  return method == CompressionMethod::kImmediate ||
         (method == CompressionMethod::kDelayed && authenticated_);
}

std::optional<uint8_t> Packet::Read() {
  const uint32_t sequence = receive_.sequence;
  if (!ReadPacketSSH2()) return std::nullopt;
  // The number is saved from before the read, which has already moved the counter on.
  readSequence_ = sequence;
  const uint8_t type = payload_.GetChar();
  if (type == SSH_MSG_NEWKEYS && restartSequences_) receive_.sequence = 0;
  return type;
}

// Where the length is encrypted with the rest, this moves the opened first block to the payload.
bool Packet::ReadLength() {
  if (input_.Length() < receive_.block) return false;
  payload_.Clear();
  if (receive_.tag > 0) {
    pendingLength_ =
        receive_.algorithms.cipher->DecryptLength(receive_.sequence, input_.Ptr(), input_.Length());
  } else if (receive_.encryptThenMac) {
    pendingLength_ = input_.PeekInt();
  } else {
    Decrypt(payload_.Extend(receive_.block), input_.Ptr(), receive_.block);
    input_.Consume(receive_.block);
    pendingLength_ = payload_.PeekInt();
  }
  // Nothing has authenticated the length yet, so it is bounded before the code waits for that many
  // bytes or makes room for them.
  Require(pendingLength_ >= kMinLength && pendingLength_ <= kMaxLength);
  // With 16-byte blocks, a length of 28 fits when it is encrypted too (4 + 28 = 32), while one
  // left outside must itself be a multiple, such as 32.
  const uint32_t encrypted = kLengthSize + pendingLength_ - receive_.clearHeader;
  Require(!receive_.algorithms.cipher || encrypted % receive_.block == 0);
  return true;
}

bool Packet::ReadPacketSSH2() {
  // A pending length survives calls that find too little input. Reading it again would decrypt a
  // second block as if it were the first.
  if (pendingLength_ == 0 && !ReadLength()) return false;
  // ReadLength may have opened the first block already: of a 48-byte packet with 16-byte blocks,
  // 32 bytes remain.
  const uint32_t rest = kLengthSize + pendingLength_ - payload_.Length();
  const uint32_t trailer = receive_.tag + receive_.mac;
  if (input_.Length() < rest + trailer) return false;

  const uint8_t* source = input_.Ptr();
  uint8_t* destination = payload_.Extend(rest);
  if (receive_.tag > 0) {
    Decrypt(destination, source, pendingLength_);
  } else if (receive_.encryptThenMac) {
    // The MAC covers the encrypted bytes, so it is checked before anything is decrypted. The
    // payload's own length field stays unfilled, and Unwrap discards it.
    CheckMac({source, rest}, source + rest);
    Decrypt(destination + kLengthSize, source + kLengthSize, pendingLength_);
  } else {
    Decrypt(destination, source, rest);
    if (receive_.mac > 0) CheckMac(payload_.View(), source + rest);
  }
  input_.Consume(rest + trailer);
  ++receive_.sequence;
  pendingLength_ = 0;
  Unwrap();
  return true;
}

void Packet::Decrypt(uint8_t* destination, const uint8_t* source, uint32_t length) {
  if (cryptoSSH2* cipher = receive_.algorithms.cipher.get()) {
    // Nothing is left to decrypt when the first block held the whole packet, as with a length of
    // 12 and 16-byte blocks.
    Require(length == 0 || cipher->Decrypt(receive_.sequence, destination, source, length));
  } else {
    std::copy_n(source, length, destination);
  }
}

void Packet::CheckMac(Bytes covered, const uint8_t* received) {
  const uint8_t* expected = receive_.algorithms.mac->Compute(receive_.sequence, covered);
  Require(expected && ConstantTimeEqual(expected, received, receive_.mac));
}

// Strips header and padding from the opened packet and undoes its compression.
void Packet::Unwrap() {
  payload_.Consume(kLengthSize);
  const uint8_t padding = payload_.GetChar();
  Require(padding >= kMinPadding && padding <= payload_.Length());
  payload_.ConsumeEnd(padding);
  if (Compresses(receive_)) {
    scratch_.Clear();
    Require(inflater_->Decompress(payload_.View(), scratch_, kMaxLength));
    payload_.Clear();
    payload_.Append(scratch_.View());
  }
  // Read takes the message type from the payload next, so at least one byte must be there.
  Require(!payload_.Empty());
}

Buffer& Packet::Start(uint8_t type) {
  message_.Clear();
  message_.Append(kBlankHeader);
  message_.PutChar(type);
  return message_;
}

void Packet::Send(uint32_t extraPadding) {
  // The type is read before Compress, which compresses that byte along with the rest.
  const uint8_t type = message_.Ptr()[kHeaderSize];
  if (holding_ && !IsKeyExchangeMessage(type)) {
    held_.PutInt(extraPadding);  // A held password keeps its length hidden.
    held_.PutString(message_.View());
    return;
  }
  if (Compresses(send_)) Compress();
  Pad(extraPadding);

  const uint32_t size = message_.Length() + send_.tag + send_.mac;
  if (!Protect(output_.Extend(size))) {
    // A packet that could not be protected is taken back, so that no part of it is sent.
    output_.ConsumeEnd(size);
    throw SessionFailure{SFTP_ERR_PROTOCOL};
  }
  ++send_.sequence;
  if (restartSequences_ && type == SSH_MSG_NEWKEYS) send_.sequence = 0;
}

void Packet::Compress() {
  scratch_.Clear();
  Require(deflater_->Compress(message_.View().subspan(kHeaderSize), scratch_));
  message_.Clear();
  message_.Append(kBlankHeader);
  message_.Append(scratch_.View());
}

// Appends the padding and fills in the header.
void Packet::Pad(uint32_t extraPadding) {
  const uint32_t unit = std::max(send_.block, extraPadding);
  // With 16-byte blocks and an encrypted length, 15 bytes would need 1 of padding; that is under
  // 4, so 17 are added, making 32. With the length left out, 11 bytes count and 5 are added. A
  // larger `extraPadding` replaces the block as the unit and so blurs the message's size.
  uint32_t padding = unit - (message_.Length() - send_.clearHeader) % unit;
  if (padding < kMinPadding) padding += unit;

  const MutableBytes filler{message_.Extend(padding), padding};
  if (send_.algorithms.cipher || message_.Ptr()[kHeaderSize] == SSH_MSG_NEWKEYS) {
    FillRandomly(filler);
  } else {
    std::ranges::fill(filler, 0);
  }
  // The length counts the padding but not itself, so it can be filled in only now.
  StoreU32(message_.Ptr(), message_.Length() - kLengthSize);
  message_.Ptr()[kLengthSize] = static_cast<uint8_t>(padding);
}

// The generator costs far more per call than per byte, so a run of full packets shares one call.
void Packet::FillRandomly(MutableBytes padding) {
  if (message_.Length() < kBulkMessage) return Require(RandomBytes(padding));
  if (randomPool_.Length() < padding.size()) {
    Require(RandomBytes({randomPool_.Extend(kRandomPoolSize), kRandomPoolSize}));
  }
  randomPool_.Get(padding);
}

// Writes the encrypted message and its tag or MAC.
bool Packet::Protect(uint8_t* destination) {
  const Bytes plain = message_.View();
  const uint32_t size = message_.Length();
  cryptoSSH2* cipher = send_.algorithms.cipher.get();
  if (!cipher) {
    std::ranges::copy(plain, destination);
    return true;
  }
  // The cipher gets the length of the body alone, and the length field and the tag are its to
  // write.
  if (send_.tag > 0) {
    return cipher->Encrypt(send_.sequence, destination, plain.data(), size - kLengthSize);
  }

  const uint32_t clear = send_.clearHeader;
  std::copy_n(plain.data(), clear, destination);
  if (!cipher->Encrypt(send_.sequence, destination + clear, plain.data() + clear, size - clear)) {
    return false;
  }
  if (send_.mac == 0) return true;
  // Encrypt-then-MAC covers the clear length and the encrypted body, so this must follow the
  // encryption. The older scheme covers the plain message.
  const Bytes covered = send_.encryptThenMac ? Bytes{destination, size} : plain;
  const uint8_t* mac = send_.algorithms.mac->Compute(send_.sequence, covered);
  if (mac) std::copy_n(mac, send_.mac, destination + size);
  return mac != nullptr;
}

}  // namespace kestorin
