#include "Component/ssh/sspi_client.h"

namespace kestorin {
namespace {

// No package may be set up to make larger tokens. Not all of them can allocate their own.
constexpr size_t kMaxTokenSize = 64 * 1024;

struct ContextBufferDeleter {
  void operator()(char* buffer) const { FreeContextBuffer(buffer); }
};

// SSPI may write to any buffer that it is given, so it gets only bytes that are ours.
SecBuffer Describe(ULONG type, SecretBytes& bytes) {
  return {static_cast<ULONG>(bytes.size()), type, bytes.data()};
}

}  // namespace

std::unique_ptr<SspiClient> SspiClient::Acquire(std::string package) {
  CredHandle credentials{};
  TimeStamp expiry{};
  if (AcquireCredentialsHandleA(nullptr, package.data(), SECPKG_CRED_OUTBOUND, nullptr, nullptr,
                                nullptr, nullptr, &credentials, &expiry) != SEC_E_OK) {
    return nullptr;
  }
  return std::unique_ptr<SspiClient>(new SspiClient(credentials));
}

SspiClient::~SspiClient() {
  if (hasContext_) DeleteSecurityContext(&context_);
  FreeCredentialsHandle(&credentials_);
}

std::optional<std::string> SspiClient::UserName() {
  SecPkgCredentials_NamesA names{};
  const SECURITY_STATUS status =
      QueryCredentialsAttributesA(&credentials_, SECPKG_CRED_ATTR_NAMES, &names);
  if (status == SEC_E_UNSUPPORTED_FUNCTION) return "";
  if (status != SEC_E_OK) return {};
  const std::unique_ptr<char, ContextBufferDeleter> name(names.sUserName);
  return name ? name.get() : "";
}

SecurityStep SspiClient::Step(std::string target, ULONG requirements, Bytes input,
                              SecretBytes& token) {
  SecretBytes received(input.begin(), input.end());
  token.assign(kMaxTokenSize, 0);
  SecBuffer in = Describe(SECBUFFER_TOKEN, received);
  SecBuffer out = Describe(SECBUFFER_TOKEN, token);
  SecBufferDesc inList{SECBUFFER_VERSION, 1, &in};
  SecBufferDesc outList{SECBUFFER_VERSION, 1, &out};
  ULONG attributes = 0;
  TimeStamp expiry{};
  const SECURITY_STATUS status = InitializeSecurityContextA(
      &credentials_, hasContext_ ? &context_ : nullptr, target.empty() ? nullptr : target.data(),
      requirements, 0, SECURITY_NATIVE_DREP, input.empty() ? nullptr : &inList, 0, &context_,
      &outList, &attributes, &expiry);

  // A step that makes no token may leave the length as it was.
  token.resize(out.cbBuffer < kMaxTokenSize ? out.cbBuffer : 0);
  if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) return SecurityStep::kFailed;
  hasContext_ = true;
  return status == SEC_E_OK ? SecurityStep::kComplete : SecurityStep::kContinue;
}

std::optional<SecretBytes> SspiClient::SspiMakeMic(Bytes data) {
  SecPkgContext_Sizes sizes{};
  if (!hasContext_ || QueryContextAttributesA(&context_, SECPKG_ATTR_SIZES, &sizes) != SEC_E_OK) {
    return {};
  }
  SecretBytes message(data.begin(), data.end());
  SecretBytes mic(sizes.cbMaxSignature);
  SecBuffer buffers[] = {Describe(SECBUFFER_DATA, message), Describe(SECBUFFER_TOKEN, mic)};
  SecBufferDesc list{SECBUFFER_VERSION, 2, buffers};
  if (MakeSignature(&context_, 0, &list, 0) != SEC_E_OK) return {};
  mic.resize(buffers[1].cbBuffer);
  return mic;
}

}  // namespace kestorin
