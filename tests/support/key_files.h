// Private keys in every format; tests/peers/key_files.py names the files.
#pragma once

#include "tests/support/folder.h"

namespace kestorin::test {

class KeyFiles : public Peer, public Folder {
 public:
  KeyFiles() : Peer("key_files"), Folder((*this)["root"]) {}

  const char* Passphrase() const { return (*this)["passphrase"].c_str(); }

  // The options of an "openssh" peer that lets all of these keys in.
  Values ServerOptions() const {
    return {{"authorized_keys", (*this)["authorized_keys"]},
            {"config", "PubkeyAcceptedAlgorithms +ssh-dss\nPasswordAuthentication no"}};
  }
};

}  // namespace kestorin::test
