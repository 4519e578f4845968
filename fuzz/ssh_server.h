// As much of an SSH server as a fuzzer cannot guess: a true key exchange, and the sealing of
// whatever it wants to say afterwards.
#pragma once

#include <string>

#include "Component/ssh/packet.h"
#include "fuzz/script.h"

namespace kestorin::fuzz {

// What the server insists on, in both directions.
struct Suite {
  static Suite Choose(Step& step);

  std::string_view cipher = "none";
  std::string_view mac = "none";
  std::string_view compression = "none";
  bool deflates = true;  // Otherwise the messages are taken to be a zlib stream already.
};

// The cipher list that lets a client agree to every Suite.
std::string AllCiphers();

class SshServer {
 public:
  void Identify(std::string_view line);
  // Sends the next of KEXINIT, the reply and NEWKEYS; the first of these takes up the suite.
  void AdvanceKeyExchange(const Suite& suite);
  void ExchangeKeys(const Suite& suite);
  // From the end of the first key exchange to the SFTP version.
  void LetIn();

  // The message begins with its type.
  void Send(Bytes message);
  void SendChannelData(Bytes data);
  // Accepts the public key that the client has offered last.
  void AcceptUserKey();

  // Takes what the client has sent on the channel, and gives its window back.
  std::string TakeChannelData();

 private:
  enum class Stage { kKexInit, kReply, kNewKeys };

  void Flush();
  void Listen();
  void Hear(uint8_t type, Buffer& message);
  void SendKexInit();
  void SendKexReply();
  Algorithms DeriveAlgorithms(std::string_view letters) const;

  Packet packet_;
  bool deaf_ = false;  // The script has put the two sides out of step.
  std::string serverLine_, clientLine_;
  std::string serverKexInit_, clientKexInit_, clientValue_;
  std::string userKey_;
  std::string channelData_;

  Stage stage_ = Stage::kKexInit;
  Suite suite_;
  SecretBytes secret_, exchangeHash_, sessionId_;
};

}  // namespace kestorin::fuzz
