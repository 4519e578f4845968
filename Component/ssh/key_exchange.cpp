// The key exchange, the host-key check and key derivation (RFC 4253 sections 7 and 8).

#include "Component/ssh/protocol.h"
#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

constexpr size_t kCookieSize = 16;

struct FingerprintFormat {
  std::string_view label;
  std::optional<Digest> digest;
};

// By FingerprintType.
constexpr FingerprintFormat kFingerprintFormats[] = {
    {"RAW ", std::nullopt},   {"HEX ", std::nullopt},       {"MD5 ", Digest::kMd5},
    {"SHA1 ", Digest::kSha1}, {"SHA256 ", Digest::kSha256}, {"SHA512 ", Digest::kSha512},
};

std::string HexWithColons(Bytes bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : bytes) {
    if (!text.empty()) text += ':';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// An empty result from `Hash` means failure, and the session ends here before a missing hash can
// reach a signature check or a key.
SecretBytes CheckedHash(Digest digest, std::initializer_list<Bytes> parts) {
  SecretBytes hash = Hash(digest, parts);
  Require(!hash.empty());
  return hash;
}

// I_C and I_S are whole KEXINIT payloads, type byte included.
void PutKexInit(Buffer& hashInput, Bytes body) {
  hashInput.PutInt(body.size() + 1);
  hashInput.PutChar(SSH_MSG_KEXINIT);
  hashInput.Append(body);
}

// RFC 4419 section 3: both the request and the exchange hash carry these.
void PutGroupSizes(Buffer& buffer, const Negotiated& chosen) {
  // The server hashes the same three numbers, so the request and the hash must agree; they do
  // because `chosen` stays fixed between the two calls. `KeyNeed` counts bytes: 32 of them ask for
  // a group that suits 256 bits.
  buffer.PutInt(kMinGroupBits);
  buffer.PutInt(EstimateGroupSize(8 * chosen.KeyNeed()));
  buffer.PutInt(kMaxGroupBits);
}

std::string Pair(std::string_view first, std::string_view second) {
  return std::string(first).append(" ").append(second);
}

}  // namespace

std::string CSSHSocket::FormatFingerprint(uint32_t type, Bytes hostKey) {
  if (type >= std::size(kFingerprintFormats)) return {};
  const auto& [label, digest] = kFingerprintFormats[type];
  std::string text(label);
  if (type == FINGERPRINT_RAW) return text.append(AsText(hostKey));
  return text + (digest ? HexWithColons(CheckedHash(*digest, {hostKey})) : HexWithColons(hostKey));
}

// The exchange hash is gathered across several methods in a fixed order: the two identification
// lines, our KEXINIT, the server's, then what ProcessKexReply adds. `phase_` must be set before
// the call, since it decides whether strict key exchange is offered.
void CSSHSocket::SendKexInit() {
  exchange_ = std::make_unique<Exchange>(Settings(), phase_ == Phase::kFirstExchange);
  exchange_->expected = SSH_MSG_KEXINIT;
  // Until SwitchKeys, Packet now keeps back all but key-exchange messages, so nothing else goes
  // out between our KEXINIT and the new keys.
  packet_->HoldOutput();

  Buffer body;
  Require(RandomBytes({body.Extend(kCookieSize), kCookieSize}));
  exchange_->proposal.Put(body);
  exchange_->hashInput.PutCString(clientLine_);
  exchange_->hashInput.PutCString(serverLine_);
  PutKexInit(exchange_->hashInput, body.View());
  packet_->Start(SSH_MSG_KEXINIT).Append(body.View());
  SendPacket();
}

void CSSHSocket::OnKexInit(Buffer& message) {
  // Ours must enter the hash ahead of the server's, whichever side began.
  if (!exchange_) SendKexInit();  // The server has started a re-exchange.
  PutKexInit(exchange_->hashInput, message.View());
  // The cookie is skipped only now because the hash covers it.
  message.Consume(kCookieSize);
  const Negotiated& chosen = exchange_->chosen = NegotiateKexInit(exchange_->proposal, message);
  if (chosen.send.compression == CompressionMethod::kNone) Settings().compression = 0;
  if (exchange_->proposal.offersStrictKex && chosen.serverOffersStrictKex) BeginStrictKex();

  if (!chosen.agreement->IsGroupExchange()) {
    return SendPublicValue(SSH_MSG_KEXDH_INIT, 8 * chosen.KeyNeed(), SSH_MSG_KEXDH_REPLY);
  }
  PutGroupSizes(packet_->Start(SSH_MSG_KEX_DH_GEX_REQUEST), chosen);
  SendPacket();
  // The group message shares its number, 31, with KEXDH_REPLY, so that constant stands for both.
  exchange_->expected = SSH_MSG_KEXDH_REPLY;
}

// Strict key exchange closes the gap that prefix truncation (CVE-2023-48795) uses: an attacker who
// adds or deletes messages before NEWKEYS shifts the sequence numbers, which the MACs then miss.
// So nothing but the exchange may come first, and the numbers restart with each NEWKEYS.
void CSSHSocket::BeginStrictKex() {
  Require(packet_->ReadSequence() == 0);  // The server's KEXINIT must be its first packet.
  phase_ = Phase::kStrictFirstExchange;
  packet_->RestartSequencesAtNewKeys();
}

bool CSSHSocket::Exchange::InGroupExchange() const {
  return chosen.agreement && chosen.agreement->IsGroupExchange() && expected != SSH_MSG_NEWKEYS;
}

// With a fixed group, 31 is the reply itself. In a group exchange, 31 brings the group, after
// which SendPublicValue expects 33, so a second 31 fails the first check.
void CSSHSocket::OnGroupOrReply(uint8_t type, Buffer& message) {
  Require(type == exchange_->expected, SFTP_ERR_BAD_DH_VALUE);  // A second group, or none.
  const bool isGroup = type == SSH_MSG_KEXDH_REPLY && exchange_->InGroupExchange();
  if (!isGroup) return ProcessKexReply(message);
  const Negotiated& chosen = exchange_->chosen;
  Require(chosen.agreement->ReadGroup(message), SFTP_ERR_BAD_DH_VALUE);
  SendPublicValue(SSH_MSG_KEX_DH_GEX_INIT, 16 * chosen.KeyNeed(), SSH_MSG_KEX_DH_GEX_REPLY);
}

void CSSHSocket::SendPublicValue(uint8_t type, uint32_t strength, uint8_t replyType) {
  KeyAgreement& agreement = *exchange_->chosen.agreement;
  Require(agreement.GenerateKey(strength) && agreement.PutPublicValue(packet_->Start(type)),
          SFTP_ERR_BAD_DH_VALUE);
  SendPacket();
  exchange_->expected = replyType;
}

// The reply holds the host key, the server's public value and its signature, and must be read in
// that order: the first here, the second by Agree, the last for Verify.
void CSSHSocket::ProcessKexReply(Buffer& message) {
  const Negotiated& chosen = exchange_->chosen;
  const Bytes hostKey = AsBytes(message.GetText());
  // The application is not asked about a key that would be refused whatever it answers.
  Require(!hostKey.empty() && chosen.hostKey->SetPublicKeyBlob(hostKey) &&
          !chosen.hostKey->IsWeakHostKey());
  const std::string fingerprint = FormatFingerprint(Settings().fingerprintType, hostKey);
  const bool accepted = fingerprint.empty() || owner_->FireHostFingerprint(fingerprint);
  // The handler may have closed the connection, so this check comes before `chosen`, a reference
  // into the exchange, is used again.
  if (!IsOpen()) return;
  Require(accepted, SFTP_ERR_CONNECT_ABORTED);

  Buffer& hashInput = exchange_->hashInput;
  hashInput.PutString(hostKey);
  if (chosen.agreement->IsGroupExchange()) PutGroupSizes(hashInput, chosen);
  Buffer secret;
  const uint32_t code = chosen.agreement->Agree(message, hashInput, secret);
  Require(code == SFTP_OK, code);

  const SecretBytes exchangeHash =
      CheckedHash(chosen.agreement->ExchangeDigest(), {hashInput.View(), secret.View()});
  // The signature over the hash proves that the server holds the host key and saw the same
  // negotiation. Neither the session identifier nor the keys may be taken from the hash before
  // that.
  Require(chosen.hostKey->Verify(AsBytes(message.GetText()), exchangeHash) == Verdict::kGood,
          SFTP_ERR_BAD_SIGNATURE);
  // The hash of the first exchange identifies the session for good, so a re-exchange leaves it
  // alone. DeriveKeys mixes it in and must come after.
  if (sessionId_.empty()) sessionId_ = exchangeHash;

  DeriveKeys(secret.View(), exchangeHash);
  // Our NEWKEYS still goes out under the old keys, since SwitchKeys runs only once the server's
  // has arrived.
  packet_->Start(SSH_MSG_NEWKEYS);
  SendPacket();
  exchange_->expected = SSH_MSG_NEWKEYS;
}

// RFC 4253 section 7.2.
void CSSHSocket::DeriveKeys(Bytes secret, Bytes exchangeHash) {
  const Negotiated& chosen = exchange_->chosen;
  const Digest digest = chosen.agreement->ExchangeDigest();
  const auto DeriveKey = [&](std::string_view letter) {
    SecretBytes key = CheckedHash(digest, {secret, exchangeHash, AsBytes(letter), sessionId_});
    // The setters below get bare pointers, so each key is stretched to KeyNeed, the largest need
    // in either direction. With SHA-256 and a need of 64, the first hash gives 32 bytes and one
    // round more makes 64. Each round hashes all the key bytes so far.
    while (key.size() < chosen.KeyNeed()) {
      const SecretBytes more = CheckedHash(digest, {secret, exchangeHash, key});
      key.insert(key.end(), more.begin(), more.end());
    }
    return key;
  };
  // A, C and E serve client to server; B, D and F the other way. A swap would leave the two sides
  // with different keys.
  chosen.send.cipher->SetIV(DeriveKey("A").data());
  chosen.receive.cipher->SetIV(DeriveKey("B").data());
  chosen.send.cipher->SetKey(DeriveKey("C").data());
  chosen.receive.cipher->SetKey(DeriveKey("D").data());
  chosen.send.mac->SetKey(DeriveKey("E").data());
  chosen.receive.mac->SetKey(DeriveKey("F").data());
}

void CSSHSocket::OnNewKeys() {
  Negotiated& chosen = exchange_->chosen;
  const bool first = InFirstExchange();
  if (first) {
    const bool accepted = owner_->FireCryptoInformation({
        .serverToClient = Pair(chosen.receive.cipher->Name(), chosen.receive.mac->Name()),
        .clientToServer = Pair(chosen.send.cipher->Name(), chosen.send.mac->Name()),
        .keyAlgorithms = Pair(chosen.hostKey->GetName(), chosen.keyExchangeName),
    });
    if (!IsOpen()) return;
    Require(accepted, SFTP_ERR_CONNECT_ABORTED);
  }
  // The compression level comes from the proposal because the setting may have changed since. The
  // exchange can be dropped only after this call has taken its algorithms.
  packet_->SwitchKeys(std::move(chosen.send), std::move(chosen.receive),
                      exchange_->proposal.compressionLevel);
  exchange_.reset();
  // In a re-exchange, SwitchKeys has just turned the held messages into packets that still have to
  // be written.
  if (!first) return FlushOutputQueue();

  phase_ = Phase::kService;
  packet_->Start(SSH_MSG_SERVICE_REQUEST).PutCString("ssh-userauth");
  SendPacket();
}

}  // namespace kestorin
