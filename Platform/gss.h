// The GSS-API (RFC 2744), as far as we call it. Its library is optional and only ever loaded at run
// time, so no header of it is needed to build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/modules.h"

namespace kestorin::gss {

inline constexpr char kLibraryName[] = "gssapi32.dll";

using Status = uint32_t;
constexpr bool Failed(Status major) { return (major & 0xFFFF0000) != 0; }
constexpr bool ContinueNeeded(Status major) { return (major & 1) != 0; }

inline constexpr uint32_t kMutualFlag = 0x02;
inline constexpr uint32_t kConfidentialityFlag = 0x10;
inline constexpr uint32_t kIntegrityFlag = 0x20;
inline constexpr int kInitiate = 1;

struct Name;
struct Credentials;
struct Context;

struct Data {
  size_t length = 0;
  const void* value = nullptr;
};

struct Oid {
  uint32_t length;
  const void* elements;
};

struct OidSet {
  size_t count;
  const Oid* elements;
};

// 1.2.840.113554.1.2.2 (RFC 1964 section 1).
inline constexpr Oid kKerberosV5{9, "\x2A\x86\x48\x86\xF7\x12\x01\x02\x02"};

// The first argument of every call receives the minor status.
struct Library {
  explicit Library(HMODULE module) {
    Find(module, "gss_import_name", importName);
    Find(module, "gss_init_sec_context", initSecContext);
    Find(module, "gss_get_mic", getMic);
    Find(module, "gss_delete_sec_context", deleteSecContext);
    Find(module, "gss_release_name", releaseName);
    Find(module, "GSS_C_NT_HOSTBASED_SERVICE", hostBasedService);
    Find(module, "gss_release_buffer", releaseBuffer);
    Find(module, "gss_acquire_cred", acquireCred);
    Find(module, "gss_inquire_cred", inquireCred);
    Find(module, "gss_display_name", displayName);
    Find(module, "gss_release_cred", releaseCred);
  }

  bool CanMakeContexts() const {
    return importName && initSecContext && getMic && deleteSecContext && releaseName &&
           hostBasedService;
  }
  bool Complete() const {
    return CanMakeContexts() && releaseBuffer && acquireCred && inquireCred && displayName &&
           releaseCred;
  }

  // One step towards `service` ("service@host"); null credentials are the default ones.
  Status Step(Credentials* credentials, Context*& context, std::string_view service,
              const Oid& mechanism, uint32_t flags, const Data& input, Data& output) const {
    Status minor = 0;
    const Data text{service.size(), service.data()};
    Name* name = nullptr;
    Status major = importName(&minor, &text, *hostBasedService, &name);
    if (Failed(major)) return major;
    major = initSecContext(&minor, credentials, &context, name, &mechanism, flags, 0, nullptr,
                           &input, nullptr, &output, nullptr, nullptr);
    releaseName(&minor, &name);
    return major;
  }

  Status (*importName)(Status*, const Data* text, const Oid* type, Name**);
  Status (*initSecContext)(Status*, Credentials*, Context**, Name* target, const Oid* mechanism,
                           uint32_t flags, uint32_t lifetime, const void* channelBindings,
                           const Data* input, const Oid** mechanismUsed, Data* output,
                           uint32_t* flagsGranted, uint32_t* lifetimeGranted);
  Status (*getMic)(Status*, Context*, uint32_t quality, const Data* message, Data* mic);
  Status (*deleteSecContext)(Status*, Context**, Data* output);
  Status (*releaseName)(Status*, Name**);
  const Oid* const* hostBasedService;
  Status (*releaseBuffer)(Status*, Data*);
  Status (*acquireCred)(Status*, Name*, uint32_t lifetime, const OidSet* mechanisms, int usage,
                        Credentials**, OidSet** mechanismsUsed, uint32_t* lifetimeGranted);
  Status (*inquireCred)(Status*, Credentials*, Name**, uint32_t* lifetime, int* usage,
                        OidSet** mechanisms);
  Status (*displayName)(Status*, Name*, Data* text, const Oid** type);
  Status (*releaseCred)(Status*, Credentials**);

 private:
  template <typename Export>
  static void Find(HMODULE module, const char* name, Export*& address) {
    address = FindExport<Export>(module, name);
  }
};

// Bytes that the library has allocated.
class OwnedData : public Data {
 public:
  explicit OwnedData(const Library& library) : release_(library.releaseBuffer) {}
  ~OwnedData() {
    Status minor = 0;
    if (value && release_) release_(&minor, this);
  }
  OwnedData(const OwnedData&) = delete;
  OwnedData& operator=(const OwnedData&) = delete;

  std::string_view View() const { return {static_cast<const char*>(value), length}; }

 private:
  Status (*const release_)(Status*, Data*);
};

}  // namespace kestorin::gss
