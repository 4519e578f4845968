// A GSS-API library whose last step still has a token to send, which Kerberos never has. Its first
// token is the name of the service, and its second the server's own. Its functions have the very
// types through which the component calls them.
#include <cstdint>
#include <string>
#include <utility>

#include "Platform/gss.h"

using kestorin::gss::Context;
using kestorin::gss::Credentials;
using kestorin::gss::Data;
using kestorin::gss::Name;
using kestorin::gss::Oid;
using kestorin::gss::OidSet;
using kestorin::gss::Status;

// Names, contexts, credentials and tokens are all texts, and are counted while they live.
struct kestorin::gss::Name {
  std::string text;
};
struct kestorin::gss::Context {};
struct kestorin::gss::Credentials {
  std::string user;
};

namespace {

constexpr Status kComplete = 0;
constexpr Status kContinueNeeded = 1;
constexpr Status kNoCredentials = 7 << 16;

int liveObjects = 0;

template <typename Object>
Object* Make(Object object) {
  ++liveObjects;
  return new Object(std::move(object));
}

template <typename Object>
Status Release(Object*& object) {
  --liveObjects;
  delete object;
  object = nullptr;
  return kComplete;
}

Status Give(const std::string& text, Data* data) {
  ++liveObjects;
  char* const bytes = new char[text.size()];
  text.copy(bytes, text.size());
  *data = {text.size(), bytes};
  return kComplete;
}

}  // namespace

extern "C" {

int LiveGssapiObjects() { return liveObjects; }

const Oid* GSS_C_NT_HOSTBASED_SERVICE = nullptr;

Status gss_import_name(Status*, const Data* text, const Oid*, Name** name) {
  *name = Make(Name{{static_cast<const char*>(text->value), text->length}});
  return kComplete;
}

// It fails for the credentials of an SSPI that is built on it, and works with the default ones.
Status gss_init_sec_context(Status*, Credentials* credentials, Context** context, Name* name,
                            const Oid*, uint32_t, uint32_t, const void*, const Data* input,
                            const Oid**, Data* output, uint32_t*, uint32_t*) {
  if (credentials) return kNoCredentials;
  if (*context) return Give({static_cast<const char*>(input->value), input->length}, output);
  *context = Make(Context{});
  Give(name->text, output);
  return kContinueNeeded;
}

Status gss_get_mic(Status*, Context*, uint32_t, const Data*, Data* mic) { return Give("mic", mic); }

Status gss_acquire_cred(Status*, Name*, uint32_t, const OidSet*, int, Credentials** credentials,
                        OidSet**, uint32_t*) {
  *credentials = Make(Credentials{"tester"});
  return kComplete;
}

Status gss_inquire_cred(Status*, Credentials* credentials, Name** name, uint32_t*, int*, OidSet**) {
  *name = Make(Name{credentials->user});
  return kComplete;
}

Status gss_display_name(Status*, Name* name, Data* text, const Oid**) {
  return Give(name->text, text);
}

Status gss_delete_sec_context(Status*, Context** context, Data*) { return Release(*context); }
Status gss_release_name(Status*, Name** name) { return Release(*name); }
Status gss_release_cred(Status*, Credentials** credentials) { return Release(*credentials); }

Status gss_release_buffer(Status*, Data* data) {
  --liveObjects;
  delete[] static_cast<const char*>(data->value);
  *data = {};
  return kComplete;
}
}
