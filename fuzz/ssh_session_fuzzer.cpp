// The stream behind a true key exchange: logging in, the channel, re-exchanges and compression.

#include "fuzz/ssh_script.h"

using namespace kestorin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  Step header = script.Next();
  Client client;
  ConnectForSsh(client, header);

  // The rest of the header names the server's software, which decides on its quirks.
  SshServer server;
  const Suite suite = Suite::Choose(header);
  server.Identify(std::string("SSH-2.0-").append(kestorin::AsText(header.Rest())));
  server.ExchangeKeys(suite);
  PlaySsh(script, client, server);
  return 0;
}
