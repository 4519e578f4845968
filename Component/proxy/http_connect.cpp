/*
 * Asks an HTTP proxy for a tunnel with CONNECT, using Basic credentials, NTLM or no login at all.
 * The Make functions check the host and build the start of the request, which the handshake keeps
 * and reuses. Start appends the first request, then Advance feeds the input to an HttpReplyReader
 * and decides by the reply's status. Basic stakes everything on one request, while NtlmHandshake
 * answers challenges in a loop and leaves the tokens to its two subclasses.
 */
#include "Component/proxy/http_connect.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Component/foundation/base64.h"
#include "Component/proxy/http_reply.h"
#include "Component/proxy/ntlm.h"
#include "Component/ssh/sspi_client.h"

namespace kestorin {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kKeepAlive = "Proxy-Connection: Keep-Alive\r\n";

// The request line and the Host header, with which every request begins. Nothing for a host that
// would end its field and go on as more of the request.
std::optional<std::string> RequestStart(std::string_view host, uint16_t port) {
  constexpr uint8_t kDelete = 0x7F;
  // The byte is taken as unsigned, since a signed char above 0x7F would be negative and count as a
  // control character.
  if (std::ranges::any_of(host, [](uint8_t c) { return c <= ' ' || c == kDelete; })) return {};

  // An IPv6 address stands in brackets (RFC 3986 section 3.2.2).
  std::string name(host);
  // Host ::1 and port 443 give "CONNECT [::1]:443". A name that already has its bracket is left
  // alone.
  if (name.find(':') != std::string::npos && !name.starts_with('[')) name = '[' + name + ']';
  // The blank line that ends the headers is missing here on purpose: callers add their own headers
  // first and then kLineEnd.
  return "CONNECT " + name + ":" + std::to_string(port) + " HTTP/1.0\r\nHost: " + name + "\r\n";
}

void AppendAuthorization(Buffer& output, std::string_view scheme, Bytes base64) {
  // A request without a token goes out with no such header, rather than with an empty one.
  if (base64.empty()) return;
  output.AppendCString("Proxy-Authorization: ");
  output.AppendCString(scheme);
  output.PutChar(' ');
  output.Append(base64);
  output.AppendCString(kLineEnd);
}

class BasicHandshake final : public ProxyHandshake {
 public:
  BasicHandshake(std::string requestStart, const CComBSTR2& login, const CComBSTR2& password)
      : requestStart_(std::move(requestStart)) {
    // Only when both are empty are no credentials sent. A login without a password still goes out,
    // as "login:" in base64.
    if (login.Empty() && password.Empty()) return;
    Buffer pair(AsBytes(login.ToAnsi()));
    pair.PutChar(':');
    pair.AppendCString(password.ToAnsi());
    credentials_ = Base64Encode(pair.View());
  }

  Status Start(Buffer& output) override {
    output.AppendCString(requestStart_);
    AppendAuthorization(output, "Basic", credentials_);
    output.AppendCString(kLineEnd);
    return Status::kPending;
  }

  Status Advance(Buffer& input, Buffer&) override {
    const HttpReplyReader::Progress progress = reader_.Read(input);
    const uint32_t status = reader_.Reply().status;
    if (progress == HttpReplyReader::Progress::kMalformed) return Status::kRefused;
    // Status 0 means that the status line has not been read yet. Any status but 200 refuses at
    // once, without waiting for the rest of the reply. That includes 407, as there is nothing
    // further to offer.
    if (status != 0 && status != HttpReply::kOk) return Status::kRefused;
    return progress == HttpReplyReader::Progress::kComplete ? Status::kEstablished
                                                            : Status::kPending;
  }

 private:
  const std::string requestStart_;
  SecretBytes credentials_;
  HttpReplyReader reader_;
};

// NTLM authenticates the connection, so all its requests go over the one that is kept alive.
class NtlmHandshake : public ProxyHandshake {
 public:
  explicit NtlmHandshake(std::string requestStart) : requestStart_(std::move(requestStart)) {}

  Status Start(Buffer& output) final {
    const std::optional<SecretBytes> token = Negotiate();
    // Without a token nothing has been appended to the output yet, so no partial request is left
    // behind.
    if (!token) return Status::kRefused;
    output.AppendCString(requestStart_);
    AppendAuthorization(output, "NTLM", *token);
    output.AppendCString(kKeepAlive);
    output.AppendCString(kLineEnd);
    return Status::kPending;
  }

  Status Advance(Buffer& input, Buffer& output) final {
    // One read may bring more than one reply, so the loop goes on until the input runs short or
    // the outcome is settled.
    while (true) {
      const HttpReplyReader::Progress progress = reader_.Read(input);
      const HttpReply& reply = reader_.Reply();
      if (progress == HttpReplyReader::Progress::kMalformed) return Status::kRefused;
      // Checked before completeness, so that a refusal is reported without waiting for the
      // remainder of the reply.
      if (reply.status != 0 && !MayLeadToTunnel(reply.status)) return Status::kRefused;
      if (progress == HttpReplyReader::Progress::kIncomplete) return Status::kPending;
      if (reply.status == HttpReply::kOk) return Status::kEstablished;
      if (!CanAuthenticate()) return Status::kNoCommonLogin;
      if (!AnswerChallenge(reply.ntlmChallenge, output)) return Status::kRefused;
      // Comes after the answer, which still needs the challenge of the current reply.
      reader_.ExpectNextReply();
    }
  }

  bool FinishingEarlierAnswer() const final { return reader_.InBody(); }

 protected:
  // The messages in base64. An empty one leaves its header out, and none ends the attempt.
  virtual std::optional<SecretBytes> Negotiate() = 0;
  virtual std::optional<SecretBytes> Authenticate(std::string_view challenge) = 0;
  virtual bool CanAuthenticate() const { return true; }

 private:
  // One is the rule; a proxy that never stops challenging must not keep us answering.
  static constexpr int kMaxChallenges = 3;

  // The first three 407 replies are answered, with challenges_ at 0, 1 and 2. The fourth finds it
  // at 3 and is a refusal.
  bool MayLeadToTunnel(uint32_t status) const {
    return status == HttpReply::kOk ||
           (status == HttpReply::kProxyAuthenticationRequired && challenges_ < kMaxChallenges);
  }

  bool AnswerChallenge(std::string_view challenge, Buffer& output) {
    // A 407 that carries no NTLM challenge leaves nothing to answer, so the attempt ends as
    // refused.
    if (challenge.empty()) return false;
    const std::optional<SecretBytes> token = Authenticate(challenge);
    if (!token) return false;
    // Counts answers, including those whose token is empty and which therefore go out without the
    // header.
    ++challenges_;
    output.AppendCString(requestStart_);
    output.AppendCString(kKeepAlive);
    AppendAuthorization(output, "NTLM", *token);
    output.AppendCString(kLineEnd);
    return true;
  }

  const std::string requestStart_;
  HttpReplyReader reader_;
  int challenges_ = 0;
};

class BuiltInNtlmHandshake final : public NtlmHandshake {
 public:
  BuiltInNtlmHandshake(std::string requestStart, NtlmIdentity identity)
      : NtlmHandshake(std::move(requestStart)), identity_(std::move(identity)) {}

 private:
  std::optional<SecretBytes> Negotiate() override {
    // With no login the first request goes out bare, which is enough for a proxy that asks for
    // none. If an NTLM challenge comes back, Authenticate still answers it with this identity.
    if (identity_.user.Empty() && identity_.password.Empty()) return SecretBytes();
    return NtlmCreateType1();
  }

  std::optional<SecretBytes> Authenticate(std::string_view challenge) override {
    const std::optional<NtlmChallenge> parsed = NtlmParseType2(challenge);
    if (!parsed) return {};
    return NtlmCreateType3(identity_, *parsed);
  }

  // Its responses need DES and MD4, which FIPS mode does not allow.
  bool CanAuthenticate() const override { return NtlmResponsesAllowed(); }

  const NtlmIdentity identity_;
};

class SspiNtlmHandshake final : public NtlmHandshake {
 public:
  using NtlmHandshake::NtlmHandshake;

 private:
  std::optional<SecretBytes> Negotiate() override { return NtlmSspiStep({}); }
  std::optional<SecretBytes> Authenticate(std::string_view challenge) override {
    return NtlmSspiStep(challenge);
  }

  // A step that fails gives no token, which leaves the decision to the proxy. Once an exchange is
  // over, the next step begins a new one.
  std::optional<SecretBytes> NtlmSspiStep(std::string_view challenge) {
    // The first step of an exchange takes empty input. None, by contrast, marks a challenge that
    // is not valid base64, and fails the step below without calling SSPI.
    std::optional<SecretBytes> input = SecretBytes();
    if (sspi_) {
      input = Base64Decode(challenge);
    } else {
      // Also reached from Authenticate once an exchange has ended. The challenge is then ignored
      // and the opening message of a new exchange is sent, so the three answers allowed have room
      // for one more full exchange.
      sspi_ = SspiClient::Acquire("NTLM");
      // Without SSPI there is no token at all, which ends the attempt, unlike the empty token of a
      // failed step.
      if (!sspi_) return {};
    }
    SecretBytes token;
    const SecurityStep step = input ? sspi_->Step({}, 0, *input, token) : SecurityStep::kFailed;
    // The context is kept only while SSPI expects another message. The token of a step that
    // completes the exchange is still sent.
    if (step != SecurityStep::kContinue) sspi_.reset();
    return step == SecurityStep::kFailed ? SecretBytes() : Base64Encode(token);
  }

  // Set between the steps of an exchange and null outside one, which is how NtlmSspiStep tells a
  // first step from a later one.
  std::unique_ptr<SspiClient> sspi_;
};

}  // namespace

// Returns null for a host that RequestStart rejects, so the caller must check before calling
// Start.
std::unique_ptr<ProxyHandshake> MakeHttpBasicHandshake(std::string_view host, uint16_t port,
                                                       const CComBSTR2& login,
                                                       const CComBSTR2& password) {
  std::optional<std::string> start = RequestStart(host, port);
  if (!start) return nullptr;
  return std::make_unique<BasicHandshake>(std::move(*start), login, password);
}

std::unique_ptr<ProxyHandshake> MakeHttpNtlmHandshake(std::string_view host, uint16_t port,
                                                      const CComBSTR2& login,
                                                      const CComBSTR2& password,
                                                      const CComBSTR2& workstation) {
  std::optional<std::string> start = RequestStart(host, port);
  std::optional<NtlmIdentity> identity = NtlmIdentity::FromLogin(login, password, workstation);
  // Null stands for either failure, an unusable host or a login that gives no identity, and the
  // caller cannot tell which.
  if (!start || !identity) return nullptr;
  return std::make_unique<BuiltInNtlmHandshake>(std::move(*start), std::move(*identity));
}

std::unique_ptr<ProxyHandshake> MakeHttpSspiHandshake(std::string_view host, uint16_t port) {
  std::optional<std::string> start = RequestStart(host, port);
  if (!start) return nullptr;
  return std::make_unique<SspiNtlmHandshake>(std::move(*start));
}

}  // namespace kestorin
