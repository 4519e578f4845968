// The proof that a session works, for the tests whose subject is how it came about.
#pragma once

#include "tests/support/client.h"
#include "tests/support/folder.h"

namespace kestorin::test {

// The client is connected and blocking.
inline void ExpectRoundTrip(Client& client, const Peer& server) {
  const Scratch local;
  const std::string content = RandomBytes(300'000);
  ASSERT_EQ(Sftp_PutFile(client, local.Write("sent", content).c_str(), "file"), SFTP_OK);
  ASSERT_EQ(Sftp_GetFile(client, local.Local("received").c_str(), "file"), SFTP_OK);
  EXPECT_TRUE(Folder(server["root"]).Holds("file", content));
  EXPECT_TRUE(local.Holds("received", content));
}

}  // namespace kestorin::test
