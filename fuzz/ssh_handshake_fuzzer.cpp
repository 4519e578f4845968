// The stream from its first byte: a proxy's reply, the identification and the first key exchange.

#include "fuzz/ssh_script.h"

using namespace kestorin::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script script(data, size);
  Step header = script.Next();
  Client client;
  Sftp_SetProxyHostname(client.Handle(), "127.0.0.1");
  Sftp_SetProxyLogin(client.Handle(), "tester");
  Sftp_SetProxyType(client.Handle(), header.Byte() % (SFTP_PROXY_HTTP_NTLM + 1));
  ConnectForSsh(client, header);

  SshServer server;
  PlaySsh(script, client, server);
  return 0;
}
