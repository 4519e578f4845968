// Prints what one core does with each cipher and MAC on 32 KiB packets, and how long the client's
// share of each key exchange takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Component/crypto/chacha20.h"
#include "Component/crypto/crypto_agreement.h"
#include "Component/crypto/crypto_cipher.h"
#include "Component/crypto/crypto_hmac.h"
#include "Component/crypto/poly1305.h"
#include "Component/openssl/library.h"

namespace kestorin {
namespace {

constexpr uint32_t kPacketSize = 32 * 1024;
constexpr uint8_t kKey[64] = {1, 2, 3};

// With room for the length in front and the tag behind.
using Packet = std::array<uint8_t, 4 + kPacketSize + 16>;

// The median over many short rounds, which other load on the machine disturbs least.
template <typename Work>
double SecondsPerCall(int callsPerRound, Work work) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::chrono::duration<double>> rounds(101);
  for (auto& round : rounds) {
    const auto start = Clock::now();
    for (int call = 0; call < callsPerRound; ++call) {
      if (work()) continue;
      std::fputs("an operation failed\n", stderr);
      std::exit(EXIT_FAILURE);
    }
    round = Clock::now() - start;
  }
  std::ranges::sort(rounds);
  return rounds[rounds.size() / 2].count() / callsPerRound;
}

template <typename Work>
double GigabytesPerSecond(Work work) {
  return kPacketSize / SecondsPerCall(50, work) / 1e9;
}

std::unique_ptr<cryptoSSH2> KeyedCipher(const char* name) {
  auto cipher = CreateCipher(name);
  cipher->SetKey(kKey);
  cipher->SetIV(kKey);
  return cipher;
}

// An AEAD packet opens only in its turn, so the figure is the mean of sealing and opening it.
void MeasureCipher(const char* name, Packet& packet) {
  const auto sender = KeyedCipher(name), receiver = KeyedCipher(name);
  const double roundTrips = GigabytesPerSecond([&] {
    return sender->Encrypt(0, packet.data(), packet.data(), kPacketSize) &&
           receiver->Decrypt(0, packet.data(), packet.data(), kPacketSize);
  });
  std::printf("%-32s %7.2f GB/s\n", name, 2 * roundTrips);
}

void MeasureMac(const char* name, const Packet& packet) {
  const auto mac = CreateMac(name);
  mac->SetKey(kKey);
  const double speed = GigabytesPerSecond([&] { return mac->Compute(0, packet) != nullptr; });
  std::printf("%-32s %7.2f GB/s\n", name, speed);
}

void MeasureWidth(VectorWidth width, Packet& packet) {
  ChachaState state = {};
  const double chacha = GigabytesPerSecond([&] {
    ChachaEncryptBytes(state, packet.data(), packet.data(), kPacketSize, width);
    return true;
  });
  const double poly = GigabytesPerSecond([&] {
    Poly1305Auth(packet.data(), packet, kKey, width);
    return true;
  });
  std::printf("%3zu-bit vectors: ChaCha20 %.2f GB/s, Poly1305 %.2f GB/s\n",
              8 * static_cast<size_t>(width), chacha, poly);
}

// Our own public value stands in for the server's.
void MeasureAgreement(const char* name) {
  const double seconds = SecondsPerCall(1, [&] {
    const auto method = CreateKeyAgreement(name);
    Buffer value, hashInput, secret;
    return method->GenerateKey(256) && method->PutPublicValue(value) &&
           method->Agree(value, hashInput, secret) == 0;
  });
  std::printf("%-32s %7.0f us\n", name, seconds * 1e6);
}

void MeasureAll() {
  Packet packet = {};
  for (const char* name : {"aes128-ctr", "aes256-ctr", "aes128-gcm@openssh.com",
                           "aes256-gcm@openssh.com", "chacha20-poly1305@openssh.com"}) {
    MeasureCipher(name, packet);
  }
  for (const char* name : {"hmac-sha1", "hmac-sha2-256", "hmac-sha2-512"}) MeasureMac(name, packet);
  for (const VectorWidth width : {VectorWidth::kSse2, VectorWidth::kAvx2, VectorWidth::kAvx512}) {
    if (width <= WidestVectors()) MeasureWidth(width, packet);
  }
  for (const char* name :
       {"ecdh-sha2-nistp256", "curve25519-sha256", "diffie-hellman-group14-sha256"}) {
    MeasureAgreement(name);
  }
}

}  // namespace
}  // namespace kestorin

int main() {
  if (kestorin::BindOpenSSL(nullptr) != 0) return EXIT_FAILURE;
  kestorin::MeasureAll();
}
