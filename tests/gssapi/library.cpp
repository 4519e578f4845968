// A GSS-API library whose last step still has a token to send, which Kerberos never has. Its first
// token is the name of the service, and its second the server's own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kComplete = 0;
constexpr uint32_t kContinueNeeded = 1;
constexpr uint32_t kNoCredentials = 7 << 16;

struct Data {
  size_t length;
  char* value;
};

// Names, contexts, credentials and tokens are all counted texts.
int liveObjects = 0;

char* Allocate(const std::string& text) {
  ++liveObjects;
  return strdup(text.c_str());
}

uint32_t Release(char** object) {
  --liveObjects;
  std::free(*object);
  *object = nullptr;
  return kComplete;
}

uint32_t Give(const std::string& text, Data* data) {
  *data = {text.size(), Allocate(text)};
  return kComplete;
}

}  // namespace

extern "C" {

int LiveGssapiObjects() { return liveObjects; }

const void* GSS_C_NT_HOSTBASED_SERVICE = nullptr;

uint32_t gss_import_name(uint32_t*, const Data* text, void*, char** name) {
  *name = Allocate({text->value, text->length});
  return kComplete;
}

// It fails for the credentials of an SSPI that is built on it, and works with the default ones.
uint32_t gss_init_sec_context(uint32_t*, char* credentials, char** context, char* name, void*,
                              uint32_t, uint32_t, void*, const Data* input, void*, Data* output,
                              uint32_t*, uint32_t*) {
  if (credentials) return kNoCredentials;
  if (*context) return Give({input->value, input->length}, output);
  *context = Allocate("context");
  Give(name, output);
  return kContinueNeeded;
}

uint32_t gss_get_mic(uint32_t*, char*, uint32_t, const Data*, Data* mic) {
  return Give("mic", mic);
}

uint32_t gss_acquire_cred(uint32_t*, char*, uint32_t, void*, int, char** credentials, void*,
                          uint32_t*) {
  *credentials = Allocate("tester");
  return kComplete;
}

uint32_t gss_inquire_cred(uint32_t*, char* credentials, char** name, uint32_t*, int*, void*) {
  *name = Allocate(credentials);
  return kComplete;
}

uint32_t gss_display_name(uint32_t*, char* name, Data* text, void*) { return Give(name, text); }

uint32_t gss_delete_sec_context(uint32_t*, char** context, Data*) { return Release(context); }
uint32_t gss_release_name(uint32_t*, char** name) { return Release(name); }
uint32_t gss_release_cred(uint32_t*, char** credentials) { return Release(credentials); }
uint32_t gss_release_buffer(uint32_t*, Data* data) { return Release(&data->value); }
}
