// Private keys, both as a file to import and as the PrivateKey property. Every second step goes
// into the file as lines of base64, so that mutations act on what the armour holds.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "Component/foundation/base64.h"
#include "Component/keys/private_key.h"
#include "fuzz/script.h"

namespace kestorin::fuzz {
namespace {

constexpr const char* kPassphrase = "correct horse";  // That of the seeds.
constexpr size_t kBytesPerLine = 48;

std::string Assemble(Script script) {
  std::string file;
  while (!script.Ended()) {
    file += AsText(script.Next().Rest());
    for (Bytes rest = script.Next().Rest(); !rest.empty();) {
      const Bytes line = rest.first(std::min(rest.size(), kBytesPerLine));
      file.append(AsText(Base64Encode(line))).append("\n");
      rest = rest.subspan(line.size());
    }
  }
  return file;
}

std::string PathOfFileWith(std::string_view content) {
  static const int file = memfd_create("key", MFD_CLOEXEC);
  Check(ftruncate(file, 0) == 0 && pwrite(file, content.data(), content.size(), 0) >= 0,
        "the key file can be written");
  return "/proc/self/fd/" + std::to_string(file);
}

void SignWith(Bytes stored) {
  const UserKey made = MakeUserKey(stored, "rsa-sha2-256");
  Check((made.key != nullptr) == (made.status == UserKey::Status::kUsable), "a usable key exists");
  if (made.key) made.key->Verify(made.key->Sign(AsBytes("data")), AsBytes("data"));
}

}  // namespace
}  // namespace kestorin::fuzz

using namespace kestorin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = Assemble(Script(data, size));
  kestorin::Buffer blob;
  const uint32_t result =
      kestorin::ImportPrivateKey(PathOfFileWith(file).c_str(), kPassphrase, blob);
  Check((result == 0) != blob.Empty(), "an import gives either a key or a code");
  if (result == 0) SignWith(blob.View());
  SignWith(kestorin::AsBytes(file));
  return 0;
}
