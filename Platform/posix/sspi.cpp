// SSPI over the system's GSS-API library: a package is a mechanism, and a handle holds the
// library's own object.
#include "Platform/sspi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "Platform/gss.h"

namespace gss = kestorin::gss;

namespace {

// 1.3.6.1.4.1.311.2.2.10 ([MS-NLMP] section 1.9).
constexpr gss::Oid kNtlm{10, "\x2B\x06\x01\x04\x01\x82\x37\x02\x02\x0A"};
// The GSS-API cannot tell the size of a signature in advance; both mechanisms stay far below this.
constexpr ULONG kMaxSignatureSize = 256;

// Never unloaded, since nothing tells us when the last handle has gone.
const gss::Library& Library() {
  // Loaded on first use, and the language guarantees that threads arriving together initialize it
  // only once.
  static const gss::Library library(LoadLibraryA(gss::kLibraryName));
  return library;
}

// The comparison is exact, including case. The answer points to a constant, so credential and
// context handles can keep the pointer without owning it.
const gss::Oid* MechanismOf(std::string_view package) {
  if (package == "Kerberos") return &gss::kKerberosV5;
  return package == "NTLM" ? &kNtlm : nullptr;
}

// The GSS-API wants a target even where the mechanism can do without.
std::string ServiceName(const char* targetOrNull) {
  std::string name = targetOrNull ? targetOrNull : "host/localhost";
  // The GSS-API writes a host-based service as service@host: "imap/mail" becomes "imap@mail". Only
  // the first slash is changed.
  if (const size_t slash = name.find('/'); slash != std::string::npos) name[slash] = '@';
  return name;
}

uint32_t FlagsFor(ULONG requirements) {
  return (requirements & ISC_REQ_MUTUAL_AUTH ? gss::kMutualFlag : 0) |
         (requirements & ISC_REQ_CONFIDENTIALITY ? gss::kConfidentialityFlag : 0) |
         (requirements & ISC_REQ_INTEGRITY ? gss::kIntegrityFlag : 0);
}

SecBuffer* FindBuffer(SecBufferDesc* listOrNull, ULONG type) {
  if (!listOrNull) return nullptr;
  const std::span buffers(listOrNull->pBuffers, listOrNull->cBuffers);
  const auto found = std::ranges::find(buffers, type, &SecBuffer::BufferType);
  return found == buffers.end() ? nullptr : &*found;
}

gss::Data ContentOf(const SecBuffer* bufferOrNull) {
  return bufferOrNull ? gss::Data{bufferOrNull->cbBuffer, bufferOrNull->pvBuffer} : gss::Data{};
}

SECURITY_STATUS Store(std::string_view token, SecBuffer& buffer) {
  // cbBuffer is the capacity on entry and the length used on return. A token of 3000 bytes for a
  // buffer of 2048 is refused, and cbBuffer stays 2048.
  if (token.size() > buffer.cbBuffer) return SEC_E_BUFFER_TOO_SMALL;
  token.copy(static_cast<char*>(buffer.pvBuffer), token.size());
  buffer.cbBuffer = static_cast<ULONG>(token.size());
  return SEC_E_OK;
}

}  // namespace

SECURITY_STATUS AcquireCredentialsHandleA(char*, char* package, ULONG, void*, void*, void*, void*,
                                          CredHandle* credentials, TimeStamp*) {
  const gss::Oid* mechanism = MechanismOf(package);
  if (!mechanism || !Library().Complete()) return SEC_E_SECPKG_NOT_FOUND;

  // The set names just the one mechanism, and the null name passed below asks for the user's
  // default credentials. Any identity the caller supplies in the unnamed parameters is ignored.
  const gss::OidSet mechanisms{1, mechanism};
  gss::Status minor = 0;
  gss::Credentials* acquired = nullptr;
  if (gss::Failed(Library().acquireCred(&minor, nullptr, 0, &mechanisms, gss::kInitiate, &acquired,
                                        nullptr, nullptr))) {
    return SEC_E_NO_CREDENTIALS;
  }
  *credentials = {acquired, mechanism};
  return SEC_E_OK;
}

SECURITY_STATUS QueryCredentialsAttributesA(CredHandle* credentials, ULONG attribute,
                                            void* result) {
  if (attribute != SECPKG_CRED_ATTR_NAMES) return SEC_E_UNSUPPORTED_FUNCTION;
  gss::Status minor = 0;
  gss::Name* name = nullptr;
  gss::OwnedData text(Library());
  gss::Status major =
      Library().inquireCred(&minor, static_cast<gss::Credentials*>(credentials->object), &name,
                            nullptr, nullptr, nullptr);
  if (!gss::Failed(major)) major = Library().displayName(&minor, name, &text, nullptr);
  // The name is released even when displayName has failed, so this comes before the status is
  // tested.
  if (name) Library().releaseName(&minor, &name);
  if (gss::Failed(major)) return SEC_E_NO_CREDENTIALS;

  auto* names = static_cast<SecPkgCredentials_NamesA*>(result);
  // A GSS-API buffer carries its length and need not end in a NUL, hence strndup. The copy belongs
  // to the caller, who returns it through FreeContextBuffer.
  names->sUserName = strndup(text.View().data(), text.length);
  return names->sUserName ? SEC_E_OK : SEC_E_INSUFFICIENT_MEMORY;
}

SECURITY_STATUS FreeCredentialsHandle(CredHandle* credentials) {
  gss::Status minor = 0;
  auto* object = static_cast<gss::Credentials*>(credentials->object);
  Library().releaseCred(&minor, &object);
  *credentials = {};
  return SEC_E_OK;
}

SECURITY_STATUS InitializeSecurityContextA(CredHandle* credentials, CtxtHandle* context,
                                           char* target, ULONG requirements, ULONG, ULONG,
                                           SecBufferDesc* input, ULONG, CtxtHandle* newContext,
                                           SecBufferDesc* output, ULONG*, TimeStamp*) {
  SecBuffer* const outputToken = FindBuffer(output, SECBUFFER_TOKEN);
  // Checked before the step, which would otherwise advance the context and produce a token with
  // nowhere to go.
  if (!outputToken) return SEC_E_INVALID_TOKEN;

  // A null `context` marks the first call of a handshake; the step then starts without a context
  // object.
  auto* object = context ? static_cast<gss::Context*>(context->object) : nullptr;
  gss::OwnedData token(Library());
  const gss::Status major =
      Library().Step(static_cast<gss::Credentials*>(credentials->object), object,
                     ServiceName(target), *static_cast<const gss::Oid*>(credentials->package),
                     FlagsFor(requirements), ContentOf(FindBuffer(input, SECBUFFER_TOKEN)), token);
  // The library may have replaced or deleted the context, also in a step that failed.
  *newContext = {object, credentials->package};

  // The token is stored before the step's result is examined, so one produced by a failed step
  // still reaches the caller. The failure then overrides whatever Store answered.
  SECURITY_STATUS status = Store(token.View(), *outputToken);
  if (gss::Failed(major)) status = context ? SEC_E_INVALID_TOKEN : SEC_E_TARGET_UNKNOWN;
  if (status == SEC_E_OK) return gss::ContinueNeeded(major) ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
  // After a failed first call the caller has no context of its own to delete, so the new one is
  // deleted here, also when only the output buffer was too small. In later calls the context stays
  // with the caller.
  if (!context) DeleteSecurityContext(newContext);
  return status;
}

SECURITY_STATUS QueryContextAttributesA(CtxtHandle*, ULONG attribute, void* result) {
  // The sizes do not depend on the context. Members after the first are set to zero.
  if (attribute != SECPKG_ATTR_SIZES) return SEC_E_UNSUPPORTED_FUNCTION;
  *static_cast<SecPkgContext_Sizes*>(result) = {kMaxSignatureSize};
  return SEC_E_OK;
}

SECURITY_STATUS MakeSignature(CtxtHandle* context, ULONG quality, SecBufferDesc* message, ULONG) {
  SecBuffer* const signature = FindBuffer(message, SECBUFFER_TOKEN);
  if (!signature) return SEC_E_INVALID_TOKEN;

  // Without a data buffer the signature covers empty data.
  const gss::Data data = ContentOf(FindBuffer(message, SECBUFFER_DATA));
  gss::Status minor = 0;
  gss::OwnedData mic(Library());
  const gss::Status major =
      Library().getMic(&minor, static_cast<gss::Context*>(context->object), quality, &data, &mic);
  // Store lowers cbBuffer from the room offered to the signature's real length, and that is the
  // number of bytes to send.
  return gss::Failed(major) ? SEC_E_INTERNAL_ERROR : Store(mic.View(), *signature);
}

SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context) {
  gss::Status minor = 0;
  auto* object = static_cast<gss::Context*>(context->object);
  // The handle is emptied afterwards, so deleting it a second time finds no object and does
  // nothing.
  if (object) Library().deleteSecContext(&minor, &object, nullptr);
  *context = {};
  return SEC_E_OK;
}

SECURITY_STATUS FreeContextBuffer(void* buffer) {
  // Matches the strndup in QueryCredentialsAttributesA; only memory from malloc may come here.
  std::free(buffer);
  return SEC_E_OK;
}
