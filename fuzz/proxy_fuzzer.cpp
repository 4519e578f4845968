// A proxy's replies. The header chooses the protocol and each step is one read; how the replies are
// cut into reads must make no difference.

#include <string>
#include <vector>

#include "Component/proxy/http_connect.h"
#include "Component/proxy/socks.h"
#include "fuzz/script.h"

namespace kestorin::fuzz {
namespace {

using Status = ProxyHandshake::Status;

// Any byte is a valid choice: 6 leaves a remainder of 2 and gives HTTP Basic.
std::unique_ptr<ProxyHandshake> MakeHandshake(uint8_t choice) {
  const CComBSTR2 login("DOMAIN\\tester"), password("secret"), workstation("desk");
  switch (choice % 4) {
    case 0:
      return MakeSocks4aHandshake("host", 22, "tester");
    case 1:
      return MakeSocks5Handshake("host", 22, "tester", "secret");
    case 2:
      return MakeHttpBasicHandshake("host", 22, login, password);
    default:
      return MakeHttpNtlmHandshake("host", 22, login, password, workstation);
  }
}

// What two runs must have in common: the outcome, all that was sent to the proxy, and the bytes
// left over behind its reply.
struct Course {
  bool operator==(const Course&) const = default;

  Status status;
  std::string requests;
  std::string fromServer;
};

// Plays one handshake. Input is kept between the reads, so Advance sees what it left unread before
// together with the new bytes.
Course Run(uint8_t choice, const std::vector<std::string>& reads) {
  const std::unique_ptr<ProxyHandshake> handshake = MakeHandshake(choice);
  Buffer input, output;
  Status status = handshake->Start(output);
  for (const std::string& read : reads) {
    input.AppendCString(read);
    // Once the handshake is settled, later reads are still appended but no longer parsed. After a
    // success they belong to the server behind the proxy and must survive.
    if (status == Status::kPending) status = handshake->Advance(input, output);
  }
  // Without a success, how much input was consumed may depend on the cuts, so the remainder is
  // left out of the comparison.
  if (status != Status::kEstablished) input.Clear();
  return {status, std::string(output.Text()), std::string(input.Text())};
}

}  // namespace
}  // namespace kestorin::fuzz

using namespace kestorin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  const uint8_t choice = script.Next().Byte();
  std::vector<std::string> reads;
  std::string whole;
  while (!script.Ended()) whole += reads.emplace_back(kestorin::AsText(script.Next().Rest()));
  // A script without steps compares no read at all with a single empty one, so advancing on no
  // input must change nothing either.
  Check(Run(choice, reads) == Run(choice, {whole}), "the cuts between reads make no difference");
  return 0;
}
