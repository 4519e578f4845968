/*
 * Builds our KEXINIT from the settings and matches it against the server's. A Proposal keeps its
 * own copy of the name lists, Put writes them, and NegotiateKexInit later reads the server's lists
 * and creates the algorithms for the chosen names. Writing and reading both follow the fixed order
 * of the message, so neither sequence may be rearranged. The strict key-exchange names travel in
 * the key-exchange list but are handled apart from the real methods.
 */
#include "Component/ssh/negotiation.h"

#include <algorithm>

#include "Component/ssh/protocol.h"

namespace kestorin {
namespace {

// Takes the first name off the list.
std::string_view NextName(std::string_view& list) {
  const std::string_view name = list.substr(0, list.find(','));
  // The last name has no comma after it, hence the minimum: "a,b" loses 2 characters, then "b"
  // only 1. An empty name still takes its comma away, so the callers' loops end.
  list.remove_prefix(std::min(name.size() + 1, list.size()));
  return name;
}

std::string_view Choose(std::string_view ours, std::string_view offered) {
  while (!ours.empty()) {
    const std::string_view name = NextName(ours);
    // An empty name, as in "a,,b", must not match an empty element of the server's list.
    if (!name.empty() && NameListHas(offered, name)) return name;
  }
  throw SessionFailure{SFTP_ERR_NO_COMMON_ALGORITHM};
}

// The server has settled on the same name, so one that we cannot serve is the end.
template <typename Algorithm>
std::unique_ptr<Algorithm> Usable(std::unique_ptr<Algorithm> algorithm) {
  Require(algorithm != nullptr, SFTP_ERR_NO_COMMON_ALGORITHM);
  return algorithm;
}

std::string_view Choose(std::string_view ours, Buffer& theirs) {
  return Choose(ours, theirs.GetText());
}

// Our list as the property holds it, but for the pseudo-names, which are ours to place.
std::string WithoutStrictKexNames(std::string_view list) {
  std::string kept;
  while (!list.empty()) {
    const std::string_view name = NextName(list);
    if (name == kStrictKexClient || name == kStrictKexServer) continue;
    if (!kept.empty()) kept += ',';
    kept += name;
  }
  return kept;
}

// The cipher must be chosen first, as its tag length tells whether it authenticates by itself. A
// common MAC name is required even then, but a plain cryptoHMAC takes its place, so that KeyNeed
// and DeriveKeys find no null pointer.
void ChooseMac(std::string_view ours, Buffer& theirs, Algorithms& direction) {
  const std::string_view name = Choose(ours, theirs);
  const bool aead = direction.cipher->TagLength() > 0;
  direction.mac = aead ? std::make_unique<cryptoHMAC>() : Usable(CreateMac(name));
}

CompressionMethod ChooseCompression(Buffer& theirs) {
  const std::string_view offered = theirs.GetText();
  Require(!theirs.Malformed(), SFTP_ERR_NO_COMMON_ALGORITHM);
  // The order of these tests mirrors the compression list in Put; change both together.
  if (NameListHas(offered, "zlib")) return CompressionMethod::kImmediate;
  if (NameListHas(offered, "zlib@openssh.com")) return CompressionMethod::kDelayed;
  return CompressionMethod::kNone;
}

}  // namespace

bool NameListHas(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    if (NextName(list) == name) return true;
  }
  return false;
}

Proposal::Proposal(const SessionSettings& settings, bool first)
    : offersStrictKex(first),
      keyExchanges(WithoutStrictKexNames(settings.keyExchangeList.ToAnsi())),
      hostKeys(settings.keySignatureList.ToAnsi()),
      ciphers(settings.encryptionList.ToAnsi()),
      macs(settings.hmacList.ToAnsi()),
      compressionLevel(settings.compression) {}

void Proposal::Put(Buffer& message) const {
  const std::string_view compression =
      compressionLevel > 0 ? "zlib,zlib@openssh.com,none" : "none,none";
  std::string kexList = keyExchanges;
  if (offersStrictKex) kexList.append(kexList.empty() ? "" : ",").append(kStrictKexClient);
  const std::string_view languages;
  // From the ciphers on, lists come in pairs, client to server first, and we offer the same in
  // both directions.
  const std::string_view lists[] = {kexList, hostKeys,    ciphers,     ciphers,   macs,
                                    macs,    compression, compression, languages, languages};
  for (std::string_view list : lists) message.PutCString(list);
  message.PutChar(false);  // No guessed key-exchange packet follows.
  message.PutInt(0);       // Reserved.
}

// The block size counts because the IV is derived to this length too. A 32-byte cipher key,
// 16-byte blocks and a 64-byte MAC key give 64.
uint32_t Negotiated::KeyNeed() const {
  uint32_t need = 0;
  for (const Algorithms* direction : {&send, &receive}) {
    need = std::max({need, direction->cipher->KeyLength(), direction->cipher->BlockSize(),
                     direction->mac->KeyLength()});
  }
  return need;
}

Negotiated NegotiateKexInit(const Proposal& ours, Buffer& theirs) {
  Negotiated result;
  const std::string_view keyExchanges = theirs.GetText();
  result.serverOffersStrictKex = NameListHas(keyExchanges, kStrictKexServer);
  result.keyExchangeName = Choose(ours.keyExchanges, keyExchanges);
  result.agreement = Usable(CreateKeyAgreement(result.keyExchangeName));
  result.hostKey = Usable(CreatePublicKey(Choose(ours.hostKeys, theirs)));
  result.send.cipher = Usable(CreateCipher(Choose(ours.ciphers, theirs)));
  result.receive.cipher = Usable(CreateCipher(Choose(ours.ciphers, theirs)));
  ChooseMac(ours.macs, theirs, result.send);
  ChooseMac(ours.macs, theirs, result.receive);
  if (ours.compressionLevel > 0) {
    result.send.compression = ChooseCompression(theirs);
    result.receive.compression = ChooseCompression(theirs);
  }
  return result;
}

}  // namespace kestorin
