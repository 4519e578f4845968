#include "fuzz/ssh_script.h"

#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <cctype>

#include "Component/crypto/signature.h"
#include "Component/keys/key_blob.h"
#include "fuzz/wire.h"

namespace kestorin::fuzz {
namespace {

SecretBytes BlobOf(EVP_PKEY* generated) {
  Buffer blob;
  Check(PutKeyBlob(EvpKeyPtr(generated).get(), blob) == SFTP_OK, "a user key can be made");
  return CopyOf(blob);
}

void Play(int letter, Step& step, Client& client, SshServer& server) {
  // clang-format off
  switch (letter) {
    case 'R': return wire::Deliver(step.Rest());
    case 'V': return server.Identify(AsText(step.Rest()));
    case 'M': return server.Send(step.Rest());
    case 'D': return server.SendChannelData(step.Rest());
    case 'K': return server.AdvanceKeyExchange(Suite::Choose(step));
    case 'X': return server.ExchangeKeys(Suite::Choose(step));
    case 'P': return server.AcceptUserKey();
    case 'L': return client.Start([](SftpHandle handle) { return Sftp_ListDir(handle, "/"); });
    case 'I': return client.PlanInterference(step);
    case 'T': return wire::Tick();
    case 'C': return wire::Close();
    case 'S': return wire::LimitReads(step.Byte());
  }
  // clang-format on
}

}  // namespace

void ConnectForSsh(Client& client, Step& header) {
  static const SecretBytes keys[] = {BlobOf(EVP_EC_gen("P-256")), BlobOf(EVP_RSA_gen(1024))};
  const SftpHandle handle = client.Handle();
  const SecretBytes& key = header.OneOf(keys);
  Sftp_SetPrivateKey(handle, key.data(), static_cast<int>(key.size()));
  Sftp_SetEncryptionList(handle, AllCiphers().c_str());
  Sftp_SetCompression(handle, 1);
  // Timeout is measured on the clock, which a run does not give time to pass, so the end by
  // Timeout is reached by a negative one, at the first tick, where no keep-alives are sent.
  const bool keepAlives = header.Flag();
  Sftp_SetTimeout(handle, keepAlives ? 3 : -1);
  Sftp_SetKeepAlives(handle, keepAlives ? 2 : 0);
  Sftp_SetBufferSize(handle, header.Byte());
  client.Connect();
  // Only now, because Connect would refuse Kerberos without a ticket.
  Sftp_SetAuthentication(handle, header.Byte() % (SFTP_AUTH_KERBEROS + 1));
}

void PlaySsh(Script& script, Client& client, SshServer& server) {
  while (!script.Ended() && client.State() != SFTP_STATE_DISCONNECTED) {
    Step step = script.Next();
    const uint8_t letter = step.Byte();
    Play(std::toupper(letter), step, client, server);
    if (!std::islower(letter)) client.Settle();
  }
  client.ExpectCleanEnd();
}

}  // namespace kestorin::fuzz
