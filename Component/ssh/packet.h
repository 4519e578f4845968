// The binary packet protocol of one connection (RFC 4253 section 6): messages go in and sealed
// bytes come out, and the reverse. It knows nothing of sockets.
#pragma once

#include <memory>
#include <optional>

#include "Component/crypto/crypto_cipher.h"
#include "Component/crypto/crypto_hmac.h"
#include "Component/foundation/buffer.h"
#include "Component/ssh/compression.h"

namespace kestorin {

enum class CompressionMethod {
  kNone,
  kImmediate,
  kDelayed,  // Only once the user is authenticated.
};

// The algorithms of one direction for one key period; without a cipher nothing is protected yet.
struct Algorithms {
  std::unique_ptr<cryptoSSH2> cipher;
  std::unique_ptr<cryptoHMAC> mac;
  CompressionMethod compression = CompressionMethod::kNone;
};

// A packet that cannot be opened or sealed throws SessionFailure, and leaves nothing in the output.
class Packet {
 public:
  static constexpr uint32_t kMaxLength = 0x40000;

  // Received bytes go here.
  Buffer& Input() { return input_; }
  // Whether a packet has begun to come and is not whole yet.
  bool HasPartialPacket() const { return pendingLength_ != 0 || !input_.Empty(); }
  // The type of the next message, IGNORE and DEBUG included; nothing until a whole packet is there.
  std::optional<uint8_t> Read();
  // The body of that message, until the next Read.
  Buffer& Payload() { return payload_; }
  // The sequence number that message came with (RFC 4253 section 6.4).
  uint32_t ReadSequence() const { return readSequence_; }

  // Begins a message and answers the buffer to put its body into.
  Buffer& Start(uint8_t type);
  // Seals that message into the output, padded to a multiple of `extraPadding` if one is given.
  void Send(uint32_t extraPadding = 0);
  // Sealed bytes wait here for the socket.
  Buffer& Output() { return output_; }

  // From now until SwitchKeys, all but key-exchange messages wait (RFC 4253 section 7.1).
  void HoldOutput() { holding_ = true; }
  void SwitchKeys(Algorithms send, Algorithms receive, int compressionLevel);
  void StartDelayedCompression() { authenticated_ = true; }
  // Strict key exchange: from now on each direction counts from 0 again after every NEWKEYS.
  void RestartSequencesAtNewKeys() { restartSequences_ = true; }

 private:
  // What the algorithms of a direction mean for the layout of its packets.
  struct Direction {
    void Adopt(Algorithms next);

    Algorithms algorithms;
    uint32_t sequence = 0;
    uint32_t block = 8;
    uint32_t tag = 0;
    uint32_t mac = 0;
    uint32_t clearHeader = 0;  // 4 when the length travels outside the cipher text.
    bool encryptThenMac = false;
  };

  bool Compresses(const Direction& direction) const;
  bool ReadLength();
  bool ReadPacketSSH2();
  void CheckMac(Bytes covered, const uint8_t* received);
  void Decrypt(uint8_t* destination, const uint8_t* source, uint32_t length);
  void Unwrap();
  void Compress();
  void Pad(uint32_t extraPadding);
  void FillRandomly(MutableBytes padding);
  bool Protect(uint8_t* destination);

  Buffer input_;
  Buffer payload_;
  Buffer message_;
  Buffer output_;
  Buffer held_;  // Whole messages, each as its extra padding and then a string.
  Buffer scratch_;
  Buffer randomPool_;
  Direction send_;
  Direction receive_;
  std::optional<Deflater> deflater_;
  std::optional<Inflater> inflater_;
  uint32_t pendingLength_ = 0;  // Of a packet whose rest has not arrived.
  uint32_t readSequence_ = 0;
  bool restartSequences_ = false;
  bool holding_ = false;
  bool authenticated_ = false;
};

}  // namespace kestorin
