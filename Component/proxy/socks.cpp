#include "Component/proxy/socks.h"

#include <initializer_list>
#include <utility>

namespace kestorin {
namespace {

constexpr uint8_t kCommandConnect = 1;
// Every reply of both versions carries its verdict in its second byte.
constexpr size_t kVerdictOffset = 1;

void AppendPort(SecretBytes& request, uint16_t port) {
  request.push_back(static_cast<uint8_t>(port >> 8));
  request.push_back(static_cast<uint8_t>(port));
}

[[nodiscard]] bool AppendTerminated(SecretBytes& request, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  request.insert(request.end(), text.begin(), text.end());
  request.push_back(0);
  return true;
}

[[nodiscard]] bool AppendCounted(SecretBytes& request, std::string_view text) {
  if (text.size() > UINT8_MAX) return false;
  request.push_back(static_cast<uint8_t>(text.size()));
  request.insert(request.end(), text.begin(), text.end());
  return true;
}

class Socks4Handshake final : public ProxyHandshake {
 public:
  static std::unique_ptr<ProxyHandshake> Make(const IpAddress& address, uint16_t port,
                                              std::initializer_list<std::string_view> texts) {
    SecretBytes request{kVersion, kCommandConnect};
    AppendPort(request, port);
    for (size_t i = 0; i < kAddressSize; ++i) request.push_back(address.bytes[i]);
    for (std::string_view text : texts) {
      if (!AppendTerminated(request, text)) return nullptr;
    }
    if (request.size() > kMaxRequestSize) return nullptr;
    return std::make_unique<Socks4Handshake>(std::move(request));
  }

  explicit Socks4Handshake(SecretBytes request) : request_(std::move(request)) {}

  Status Start(Buffer& output) override {
    output.Append(request_);
    return Status::kPending;
  }

  Status Advance(Buffer& input, Buffer&) override {
    if (input.Empty()) return Status::kPending;
    if (input.View()[0] != kReplyVersion) return Status::kRefused;
    if (input.Length() <= kVerdictOffset) return Status::kPending;
    if (input.View()[kVerdictOffset] != kGranted) return Status::kRefused;
    if (input.Length() < kReplySize) return Status::kPending;
    input.Consume(kReplySize);
    return Status::kEstablished;
  }

 private:
  static constexpr uint8_t kVersion = 4;
  // "VN is the version of the reply code and should be 0", in the protocol's own description.
  static constexpr uint8_t kReplyVersion = 0;
  static constexpr uint8_t kGranted = 90;
  static constexpr size_t kAddressSize = 4;
  static constexpr size_t kMaxRequestSize = 1024;
  static constexpr size_t kReplySize = 8;

  const SecretBytes request_;
};

class Socks5Handshake final : public ProxyHandshake {
 public:
  static std::unique_ptr<ProxyHandshake> Make(std::string_view host, uint16_t port,
                                              std::string_view login, std::string_view password) {
    SecretBytes credentials;
    if (!login.empty() || !password.empty()) {
      credentials.push_back(kLoginVersion);
      if (!AppendCounted(credentials, login) || !AppendCounted(credentials, password)) {
        return nullptr;
      }
    }
    SecretBytes connect{kVersion, kCommandConnect, 0, kAddressName};
    if (!AppendCounted(connect, host)) return nullptr;
    AppendPort(connect, port);
    return std::make_unique<Socks5Handshake>(std::move(credentials), std::move(connect));
  }

  // Without credentials there is no login to offer.
  Socks5Handshake(SecretBytes credentials, SecretBytes connect)
      : credentials_(std::move(credentials)), connect_(std::move(connect)) {}

  // Only what this side can carry out (RFC 1928 section 3): a proxy picks among the methods
  // offered, and one that would rather have GSS-API may still take a login.
  Status Start(Buffer& output) override {
    const bool login = !credentials_.empty();
    const uint8_t greeting[] = {kVersion, uint8_t(login ? 2 : 1), kMethodNone, kMethodPassword};
    output.Append(Bytes(greeting).first(login ? 4 : 3));
    return Status::kPending;
  }

  Status Advance(Buffer& input, Buffer& output) override {
    while (!input.Empty()) {
      if (!IsReplyVersion(input.View()[0])) return Status::kRefused;
      if (input.Length() <= kVerdictOffset) break;
      const uint8_t verdict = input.View()[kVerdictOffset];
      if (awaited_ == Reply::kMethod) {
        const bool offered =
            verdict == kMethodNone || (verdict == kMethodPassword && !credentials_.empty());
        if (!offered) return Status::kNoCommonLogin;
      } else if (verdict != kSucceeded) {
        return Status::kRefused;
      }
      if (awaited_ == Reply::kConnect) return ReadBoundAddress(input);

      input.Consume(kShortReplySize);
      const bool wantsLogin = awaited_ == Reply::kMethod && verdict == kMethodPassword;
      output.Append(wantsLogin ? credentials_ : connect_);
      awaited_ = wantsLogin ? Reply::kLogin : Reply::kConnect;
    }
    return Status::kPending;
  }

 private:
  enum class Reply { kMethod, kLogin, kConnect };
  enum Method : uint8_t { kMethodNone = 0, kMethodPassword = 2 };
  enum AddressType : uint8_t { kAddressIPv4 = 1, kAddressName = 3, kAddressIPv6 = 4 };

  static constexpr uint8_t kVersion = 5;
  static constexpr uint8_t kLoginVersion = 1;
  static constexpr uint8_t kSucceeded = 0;
  static constexpr size_t kShortReplySize = 2;

  // The login's status has the version of its own exchange (RFC 1929 section 2); that of SOCKS
  // itself, which a proxy may give there instead, is let pass.
  bool IsReplyVersion(uint8_t version) const {
    return version == kVersion || (awaited_ == Reply::kLogin && version == kLoginVersion);
  }

  // The reply to CONNECT ends with an address and a port of no use to us (RFC 1928 section 6).
  // Its type tells how long the address is; with any other, the server's bytes could not be told
  // from the rest of the reply.
  static Status ReadBoundAddress(Buffer& input) {
    constexpr size_t kHeaderSize = 4;
    constexpr size_t kPortSize = 2;
    const Bytes reply = input.View();
    if (reply.size() < kHeaderSize) return Status::kPending;

    size_t size = kHeaderSize + kPortSize;
    switch (reply[kHeaderSize - 1]) {
      case kAddressIPv4:
        size += 4;
        break;
      case kAddressIPv6:
        size += 16;
        break;
      case kAddressName:
        if (reply.size() == kHeaderSize) return Status::kPending;
        size += 1 + reply[kHeaderSize];
        break;
      default:
        return Status::kRefused;
    }
    if (reply.size() < size) return Status::kPending;
    input.Consume(size);
    return Status::kEstablished;
  }

  const SecretBytes credentials_;
  const SecretBytes connect_;
  Reply awaited_ = Reply::kMethod;
};

}  // namespace

std::unique_ptr<ProxyHandshake> MakeSocks4Handshake(const IpAddress& address, uint16_t port,
                                                    std::string_view login) {
  return Socks4Handshake::Make(address, port, {login});
}

std::unique_ptr<ProxyHandshake> MakeSocks4aHandshake(std::string_view host, uint16_t port,
                                                     std::string_view login) {
  constexpr IpAddress kNameFollows{.bytes = {0, 0, 0, 1}};
  return Socks4Handshake::Make(kNameFollows, port, {login, host});
}

std::unique_ptr<ProxyHandshake> MakeSocks5Handshake(std::string_view host, uint16_t port,
                                                    std::string_view login,
                                                    std::string_view password) {
  return Socks5Handshake::Make(host, port, login, password);
}

}  // namespace kestorin
