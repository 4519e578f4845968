#include "Component/ssh/gssapi.h"

#include <mutex>

#include "Component/foundation/ascii.h"

namespace kestorin {
namespace {

// Guarded by the process lock.
HMODULE gssapiModule = nullptr;

// A load that fails is tried again at the next need.
std::optional<gss::Library> LoadGssapiLibrary() {
  const std::lock_guard lock(ProcessLock());
  if (!gssapiModule) gssapiModule = LoadLibraryA(gss::kLibraryName);
  if (!gssapiModule) return {};
  const gss::Library library(gssapiModule);
  if (!library.CanMakeContexts()) return {};
  return library;
}

}  // namespace

void FreeGssapiLibrary() {
  const std::lock_guard lock(ProcessLock());
  if (gssapiModule) FreeLibrary(gssapiModule);
  gssapiModule = nullptr;
}

GssapiContext::GssapiContext() = default;

GssapiContext::~GssapiContext() {
  if (!libraryContext_) return;
  gss::Status minor = 0;
  if (const auto library = LoadGssapiLibrary()) {
    library->deleteSecContext(&minor, &libraryContext_, nullptr);
  }
}

std::optional<std::string> GssapiContext::AcquireKerberosCredentials() {
  sspi_ = SspiClient::Acquire("Kerberos");
  std::optional<std::string> name = sspi_ ? sspi_->UserName() : std::nullopt;
  if (!name) sspi_.reset();
  return name;
}

GssapiContext::Status GssapiContext::GssapiInitContext(std::string_view host, Bytes input,
                                                       Buffer& output) {
  // With nothing to go on from, the library would begin an exchange that the server has given up.
  if (started_ && input.empty()) return Status::kFailed;
  started_ = true;

  const std::string name = LowerCase(host);
  Status status = Status::kFailed;
  SecretBytes token;
  if (sspi_) {
    constexpr ULONG kRequirements =
        ISC_REQ_MUTUAL_AUTH | ISC_REQ_CONFIDENTIALITY | ISC_REQ_INTEGRITY;
    status = sspi_->Step("host/" + name, kRequirements, input, token);
    if (status == Status::kFailed) sspi_.reset();
  }
  if (!sspi_ && libraryAllowed_) status = LibraryStep("host@" + name, input, token);
  output.Append(token);
  // The server would wait for a token as long as we for its answer.
  return status == Status::kContinue && token.empty() ? Status::kFailed : status;
}

// When it fails, `token` keeps what SSPI had to say, unless the library has an error token too.
GssapiContext::Status GssapiContext::LibraryStep(const std::string& service, Bytes input,
                                                 SecretBytes& token) {
  const std::optional<gss::Library> library = LoadGssapiLibrary();
  if (!library) return Status::kFailed;

  gss::OwnedData produced(*library);
  const gss::Status major =
      library->Step(nullptr, libraryContext_, service, gss::kKerberosV5,
                    gss::kMutualFlag | gss::kIntegrityFlag, {input.size(), input.data()}, produced);
  libraryAllowed_ = !gss::Failed(major);
  const std::string_view bytes = produced.View();
  if (libraryAllowed_ || !bytes.empty()) token.assign(bytes.begin(), bytes.end());
  if (!libraryAllowed_) return Status::kFailed;
  return gss::ContinueNeeded(major) ? Status::kContinue : Status::kComplete;
}

bool GssapiContext::BuildGssapiMic(Bytes data, Buffer& mic) {
  if (sspi_) {
    const std::optional<SecretBytes> signature = sspi_->SspiMakeMic(data);
    if (signature) mic.Append(*signature);
    return signature.has_value();
  }
  const auto library = libraryAllowed_ && libraryContext_ ? LoadGssapiLibrary() : std::nullopt;
  if (!library) return false;
  const gss::Data message{data.size(), data.data()};
  gss::Status minor = 0;
  gss::OwnedData signature(*library);
  if (gss::Failed(library->getMic(&minor, libraryContext_, 0, &message, &signature))) return false;
  mic.AppendCString(signature.View());
  return true;
}

}  // namespace kestorin
