// The SSH server of tests/peers/scripted_ssh.py, which says what its options are.
#pragma once

#include "tests/support/peer.h"

namespace kestorin::test {

class ScriptedServer : public Peer {
 public:
  explicit ScriptedServer(const Values& script = {}) : Peer("scripted_ssh", script) {}
  explicit ScriptedServer(std::initializer_list<Values::value_type> script)
      : ScriptedServer(Values(script)) {}

  // The names of the client's messages so far, with blanks between them.
  std::string Heard() { return Call("heard")["messages"]; }
  // These two wait for the client to close the connection.
  std::string HeardInAll() { return Call("heard", {{"until_closed", "yes"}})["messages"]; }
  std::string RawBytes() { return Call("heard", {{"until_closed", "yes"}})["raw"]; }
};

}  // namespace kestorin::test
