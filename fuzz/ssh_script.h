// The steps that both SSH fuzzers take. Each begins with a letter:
//
//   R bytes    put on the wire as they are       V line   an identification line
//   M message  sealed, its type first            D bytes  as channel data
//   K suite    the next key-exchange message     X suite  a whole key exchange
//   P          accept the user's key             L        the application lists a directory
//   I          the application will interfere    T        a second passes
//   C          close the connection              S size   the most that one read takes
//
// After a small letter the client does not get to run, so that the next step's bytes come with it.
#pragma once

#include "fuzz/client.h"
#include "fuzz/ssh_server.h"

namespace kestorin::fuzz {

// Chooses the way to log in and the timers, and connects.
void ConnectForSsh(Client& client, Step& header);
void PlaySsh(Script& script, Client& client, SshServer& server);

}  // namespace kestorin::fuzz
