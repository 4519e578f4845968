#include "Component/ssh/authentication.h"

#include "Component/keys/private_key.h"
#include "Component/ssh/identification.h"
#include "Component/ssh/protocol.h"
#include "Component/ssh/ssh_socket.h"

namespace kestorin {
namespace {

constexpr std::string_view kSecurIdMethod = "user@example.com";

constexpr uint32_t Bit(uint32_t authentication) { return 1u << authentication; }

struct MethodRow {
  AuthMethod method;
  std::string_view name;
  uint32_t allowedBy;  // A bit for each value of the Authentication property.
};

constexpr uint32_t kWithPassword = Bit(SFTP_AUTH_KEY_AND_PASSWORD) | Bit(SFTP_AUTH_PASSWORD);

// In the order of AuthMethod.
constexpr MethodRow kMethods[] = {
    {AuthMethod::kGssapi, "gssapi-with-mic", Bit(SFTP_AUTH_KERBEROS)},
    {AuthMethod::kPublicKey, "publickey",
     Bit(SFTP_AUTH_KEY_AND_PASSWORD) | Bit(SFTP_AUTH_PUBLIC_KEY)},
    {AuthMethod::kSecurId, kSecurIdMethod, Bit(SFTP_AUTH_SECURID)},
    {AuthMethod::kPassword, "password", kWithPassword},
    {AuthMethod::kKeyboardInteractive, "keyboard-interactive",
     kWithPassword | Bit(SFTP_AUTH_KEYBOARD_INTERACTIVE)},
    {AuthMethod::kNone, "none", 0},
};

// Padding to these sizes keeps the length of a password or key from showing on the wire.
constexpr uint32_t kPasswordPadding = 64;
constexpr uint32_t kPublicKeyPadding = 32;

// 1.2.840.113554.1.2.2 in DER.
constexpr uint8_t kKerberosMechanism[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                          0xF7, 0x12, 0x01, 0x02, 0x02};

}  // namespace

std::string_view NameOf(AuthMethod method) { return kMethods[static_cast<size_t>(method)].name; }

void AuthProgress::OfferListed(std::string_view serverList, uint32_t authentication) {
  if (authentication > SFTP_AUTH_KERBEROS) return;
  for (const MethodRow& row : kMethods) {
    if ((row.allowedBy & Bit(authentication)) && NameListHas(serverList, row.name)) {
      Offer(row.method);
    }
  }
}

std::optional<AuthMethod> AuthProgress::NextCandidate() const {
  for (const MethodRow& row : kMethods) {
    if (candidates_[Index(row.method)]) return row.method;
  }
  return std::nullopt;
}

void AuthProgress::Begin(AuthMethod method) {
  candidates_[Index(method)] = false;
  tried_[Index(method)] = true;
  current_ = method;
}

bool CSSHSocket::ServiceAcceptMeansSuccess() const {
  return HasQuirk(QUIRK_SERVICE_ACCEPT_IS_SUCCESS) && auth_.Tried(AuthMethod::kPublicKey);
}

void CSSHSocket::OnServiceAccept() {
  if (ServiceAcceptMeansSuccess()) return OnAuthSuccess();
  phase_ = Phase::kAuthentication;
  SendNextAuthRequest();
}

void CSSHSocket::OnAuthFailure(Buffer& message) {
  auth_.OfferListed(message.GetText(), Settings().authentication);
  if (!Settings().password.Empty()) auth_.Offer(AuthMethod::kPassword);
  MoveOnToNextMethod();
}

void CSSHSocket::OnAuthSuccess() {
  if (phase_ != Phase::kAuthentication) return;  // A quirky server has said so already.
  userKey_.reset();
  answers_.reset();
  packet_->StartDelayedCompression();
  OpenChannel();
}

void CSSHSocket::MoveOnToNextMethod() {
  Require(auth_.AnyCandidate(), SFTP_ERR_LOGIN_REFUSED);
  SendNextAuthRequest();
}

void CSSHSocket::PutAuthRequest(Buffer& message, AuthMethod method) {
  message.PutCString(Settings().login.ToUTF8());
  message.PutCString("ssh-connection");
  message.PutCString(NameOf(method));
}

Buffer& CSSHSocket::StartAuthRequest(AuthMethod method) {
  auth_.Begin(method);
  Buffer& request = packet_->Start(SSH_MSG_USERAUTH_REQUEST);
  PutAuthRequest(request, method);
  return request;
}

void CSSHSocket::SendNextAuthRequest() {
  const std::optional<AuthMethod> method = auth_.NextCandidate();
  Require(method.has_value(), SFTP_ERR_NO_MORE_METHODS);
  if (method == AuthMethod::kPublicKey) return SendPublicKeyQuery();
  if (method == AuthMethod::kPassword || method == AuthMethod::kSecurId) {
    return SendPassword(*method);
  }

  Buffer& request = StartAuthRequest(*method);
  if (method == AuthMethod::kGssapi) {
    request.PutInt(1);
    request.PutString(kKerberosMechanism);
  } else if (method == AuthMethod::kKeyboardInteractive) {
    answers_.emplace(AsBytes(Settings().password.ToUTF8()));
    request.PutCString("");  // Language.
    request.PutCString("");  // Submethods.
  }
  SendPacket();
}

void CSSHSocket::SendPassword(AuthMethod method) {
  Buffer& request = StartAuthRequest(method);
  request.PutChar(false);
  request.PutCString(Settings().password.ToUTF8());
  SendPacket(kPasswordPadding);
}

void CSSHSocket::SendPublicKeyQuery() {
  auth_.Begin(AuthMethod::kPublicKey);
  UserKey made = MakeUserKey(Settings().privateKey, rsaAlgorithm_);
  switch (made.status) {
    case UserKey::Status::kIncomplete:
      throw SessionFailure{SFTP_ERR_KEY_TYPE};
    case UserKey::Status::kBadEcdsa:
      auth_.Offer(AuthMethod::kPassword);
      return SendNextAuthRequest();
    case UserKey::Status::kUnsupported:
      return SendPassword(AuthMethod::kPassword);
    case UserKey::Status::kUsable:
      break;
  }
  userKey_ = std::move(made.key);
  PutUserKey(StartAuthRequest(AuthMethod::kPublicKey), false);
  SendPacket(kPublicKeyPadding);
}

void CSSHSocket::PutUserKey(Buffer& message, bool withSignature) {
  message.PutChar(withSignature);
  message.PutCString(userKey_->GetName());
  message.PutString(userKey_->GetPublicKeyBlob());
}

void CSSHSocket::OnMethodReply(Buffer& message) {
  Require(auth_.CountRound(), SFTP_ERR_LOGIN_REFUSED);
  switch (auth_.Current()) {
    case AuthMethod::kGssapi:
      return Require(GssapiStep({}), SFTP_ERR_GSSAPI);
    case AuthMethod::kPublicKey:
      return OnPublicKeyAccepted(message);
    case AuthMethod::kPassword:
      return OnPasswordChangeRequest(message);
    default:
      return OnInfoRequest(message);
  }
}

void CSSHSocket::OnPublicKeyAccepted(Buffer& message) {
  const std::unique_ptr<cryptoKEX> echoed = CreatePublicKey(message.GetText());
  if (!echoed || !echoed->SetPublicKeyBlob(AsBytes(message.GetText())) ||
      !userKey_->IsSameKey(*echoed)) {
    return MoveOnToNextMethod();
  }

  // RFC 4252 section 7: the session identifier, then the request as it will be sent.
  Buffer signedData;
  if (!HasQuirk(QUIRK_RAW_SESSION_ID)) signedData.PutInt(sessionId_.size());
  signedData.Append(sessionId_);
  signedData.PutChar(SSH_MSG_USERAUTH_REQUEST);
  PutAuthRequest(signedData, AuthMethod::kPublicKey);
  PutUserKey(signedData, true);
  const SecretBytes signature = userKey_->Sign(signedData.View());
  if (signature.empty()) return MoveOnToNextMethod();

  Buffer& request = StartAuthRequest(AuthMethod::kPublicKey);
  PutUserKey(request, true);
  request.PutString(signature);
  SendPacket();
}

// RFC 4252 section 8.
void CSSHSocket::OnPasswordChangeRequest(Buffer& message) {
  const std::string_view prompt = message.GetText();
  Require(!message.Malformed());
  CComBSTR2 newPassword;
  owner_->FireLoginPrompt(prompt, newPassword);
  if (!IsOpen()) return;

  Buffer& request = StartAuthRequest(AuthMethod::kPassword);
  request.PutChar(true);
  request.PutCString(Settings().password.ToUTF8());
  request.PutCString(newPassword.ToUTF8());
  SendPacket(kPasswordPadding);
}

// RFC 4256 section 3.2. All prompts are read first: a malformed request asks the user nothing.
void CSSHSocket::OnInfoRequest(Buffer& message) {
  for (int unused = 0; unused < 3; ++unused) message.GetString();  // Name, instruction, language.
  std::vector<std::string> prompts;
  for (uint32_t count = message.GetInt(); count > 0 && !message.Malformed(); --count) {
    prompts.emplace_back(message.GetText());
    message.GetChar();  // Whether to echo.
  }
  Require(!message.Malformed());

  Buffer replies;
  for (const std::string& prompt : prompts) {
    CComBSTR2 answer = NextDefaultAnswer();
    owner_->FireLoginPrompt(prompt, answer);
    if (!IsOpen()) return;
    replies.PutCString(answer.ToUTF8());  // RFC 4256 section 3.4.
  }
  Buffer& response = packet_->Start(SSH_MSG_USERAUTH_INFO_RESPONSE);
  response.PutInt(prompts.size());
  response.Append(replies.View());
  SendPacket(kPasswordPadding);
}

// The next line of the password; its last line answers all further prompts. A line holds whole
// characters, so an answer left alone goes out as the same UTF-8 bytes.
CComBSTR2 CSSHSocket::NextDefaultAnswer() {
  if (!answers_) return {};
  const std::optional<std::string_view> line = answers_->GetLine();
  return CComBSTR2::FromUTF8(line ? *line : answers_->Text());
}

bool CSSHSocket::AcquireKerberosCredentials() {
  const std::optional<std::string> principal = gssapi_.emplace().AcquireKerberosCredentials();
  if (!principal) return false;
  CComBSTR2& login = Settings().login;
  const WideString name = login.Empty() ? AnsiToWide(*principal) : WideString(login.View());
  login = CComBSTR2(WideView(name).substr(0, name.find('@')));
  return !login.Empty();
}

void CSSHSocket::OnGssapiToken(Bytes token) {
  Require(auth_.CountRound() && GssapiStep(token), SFTP_ERR_LOGIN_REFUSED);
}

// RFC 4462 sections 3.4 and 3.5.
bool CSSHSocket::GssapiStep(Bytes input) {
  using Status = GssapiContext::Status;
  if (!gssapi_) return false;  // The Authentication property changed after Connect.
  Buffer token;
  const Status status = gssapi_->GssapiInitContext(Settings().hostname.ToAnsi(), input, token);
  if (!token.Empty()) {
    const bool failed = status == Status::kFailed;
    packet_->Start(failed ? SSH_MSG_USERAUTH_GSSAPI_ERRTOK : SSH_MSG_USERAUTH_GSSAPI_TOKEN)
        .PutString(token.View());
    SendPacket();
  }
  if (status != Status::kComplete) return status == Status::kContinue && !token.Empty();

  Buffer covered;
  covered.PutString(sessionId_);
  covered.PutChar(SSH_MSG_USERAUTH_REQUEST);
  PutAuthRequest(covered, AuthMethod::kGssapi);
  Buffer mic;
  if (!gssapi_->BuildGssapiMic(covered.View(), mic)) return false;
  packet_->Start(SSH_MSG_USERAUTH_GSSAPI_MIC).PutString(mic.View());
  SendPacket();
  return true;
}

}  // namespace kestorin
