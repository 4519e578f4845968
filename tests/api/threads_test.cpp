// What may be done from several threads. The "threads" preset runs these under ThreadSanitizer.
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <latch>
#include <span>
#include <thread>

#include "Platform/modules.h"
#include "tests/fips/stand_in.h"
#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

using namespace std::chrono_literals;

// Each thread imports a key, connects and transfers, all at once.
void EachWithItsOwnComponent(const Peer& server, std::span<const char* const> ciphers) {
  constexpr unsigned kThreads = 8;
  const Scratch local;
  const std::string keyFile = NativePath(server["key_file"]);
  std::latch together(kThreads);  // So that they also meet in what is set up on first use.
  std::vector<std::jthread> threads;
  for (unsigned i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string name = std::to_string(i), bytes = RandomBytes(300'000, i);
      together.arrive_and_wait();
      Client client;
      Sftp_SetEncryptionList(client, ciphers[i % ciphers.size()]);
      Sftp_SetCompression(client, i % 2);
      Sftp_SetAuthentication(client, i < 4 ? SFTP_AUTH_PASSWORD : SFTP_AUTH_PUBLIC_KEY);
      EXPECT_EQ(Sftp_LoadPrivateKey(client, keyFile.c_str(), ""), SFTP_OK);
      ASSERT_EQ(client.Connect(server), SFTP_OK);
      Sftp_SetBlocking(client, i % 4 < 2);

      const std::string back = local.Local(name + ".back");
      EXPECT_EQ(client.Await(Sftp_PutData(client, name.c_str(), name.c_str())), SFTP_OK);
      EXPECT_EQ(
          client.Await(Sftp_AppendFile(client, local.Write(name, bytes).c_str(), name.c_str())),
          SFTP_OK);
      EXPECT_EQ(client.Await(Sftp_GetFile(client, back.c_str(), name.c_str())), SFTP_OK);
      EXPECT_EQ(client.Await(Sftp_ListAttributes(client, ".")), SFTP_OK);
      EXPECT_TRUE(local.Holds(name + ".back", name + bytes));
    });
  }
}

TEST(Threads, EachMayHaveItsOwnComponent) {
  constexpr const char* kCiphers[] = {"aes128-ctr", "aes256-gcm@openssh.com",
                                      "chacha20-poly1305@openssh.com"};
  EachWithItsOwnComponent(Peer("openssh"), kCiphers);
}

// 1.0.2 guards its shared state only with locks that the application lends it, and registers its
// names with no lock at all. The stand-in counts the times that two threads meet there.
TEST(Threads, EachMayHaveItsOwnComponentOverAnExternalLibrary) {
  constexpr const char* kCiphers[] = {"aes128-ctr", "aes256-gcm@openssh.com", "3des-cbc"};
  const std::string path = StandIn("like_1_0_2");
  ASSERT_EQ(Sftp_SetFIPS(Client(), path.c_str()), SFTP_OK);
  EachWithItsOwnComponent(Peer("openssh", {{"config", "Ciphers +3des-cbc"}}), kCiphers);

  const HMODULE library = LoadLibraryA(path.c_str());
  EXPECT_EQ(FindExport<int()>(library, "StandInMeetings")(), 0);
  FreeLibrary(library);
  EXPECT_EQ(Sftp_SetFIPS(Client(), ""), SFTP_OK);
}

TEST(Threads, AnotherMayAbortAConnect) {
  const ScriptedServer silent({{"greet", "pass"}});
  Client client;
  std::jthread aborter;
  client.on.StateChange = [&](uint32_t previous) {
    if (previous != SFTP_STATE_DISCONNECTED) return;
    aborter = std::jthread([&] {
      std::this_thread::sleep_for(200ms);
      Sftp_Abort(client);
    });
  };
  EXPECT_EQ(client.Connect(silent), SFTP_ERR_CONNECT_ABORTED);
  EXPECT_EQ(client.State(), SFTP_STATE_DISCONNECTED);

  client.on = {};
  EXPECT_EQ(client.Connect(ScriptedServer()), SFTP_OK);
}

// A blocking component that this thread has connected. It has no callbacks, because the record of
// events is for one thread only.
class TwoThreads : public testing::Test {
 protected:
  TwoThreads() {
    client_.table = {};
    client_.Aim(server_);
    remote_.Write("tree/file", bytes_);
    EXPECT_EQ(client_.Connect(relay_), SFTP_OK);
  }

  // This thread runs the connection's message loop meanwhile.
  void OnAnotherThread(const std::function<void()>& work) {
    std::future<void> other = std::async(std::launch::async, work);
    EXPECT_TRUE(PumpUntil([&] { return other.wait_for(0s) == std::future_status::ready; }));
    other.get();
  }

  uint32_t Download() { return Sftp_GetFile(client_, copy_.c_str(), "tree/file"); }

  const std::string bytes_ = RandomBytes(1'000'000);
  const Peer server_{"openssh"};
  Peer relay_{"tcp_relay", {{"port", server_["port"]}}};
  const Folder remote_{server_["root"]};
  const Scratch local_;
  const std::string copy_ = local_.Local("copy");
  Client client_;
};

TEST_F(TwoThreads, AnotherMayAbortATransferOrAWalk) {
  const std::function<uint32_t()> operations[] = {
      [&] { return Download(); },
      [&] { return Sftp_PutFile(client_, local_.Write("source", bytes_).c_str(), "upload"); },
      [&] { return Sftp_GetFiles(client_, local_.Local().c_str(), "tree", 0); },
  };
  Sftp_SetMaxTransferRate(client_, 200'000);  // So that none is over before the other thread runs.
  for (const auto& operation : operations) {
    const std::jthread aborter([&](std::stop_token stop) {
      for (; !stop.stop_requested(); std::this_thread::sleep_for(20ms)) Sftp_Abort(client_);
    });
    EXPECT_EQ(operation(), SFTP_ERR_ABORTED);
  }
  Sftp_SetMaxTransferRate(client_, 0);
  Sftp_SetResume(client_, 1);
  EXPECT_EQ(Download(), SFTP_OK);
  EXPECT_TRUE(local_.Holds("copy", bytes_));
}

TEST_F(TwoThreads, AnotherMayWaitWhileTheOwnerPumps) {
  OnAnotherThread([&] {
    EXPECT_EQ(Sftp_MakeDir(client_, "up"), SFTP_OK);
    EXPECT_EQ(Sftp_MakeDir(client_, "up"), SFTP_ERR_SERVER);
    EXPECT_EQ(client_.Text(Sftp_GetServerErrorText), "General failure");
    EXPECT_EQ(Download(), SFTP_OK);
    EXPECT_EQ(Sftp_PutFiles(client_, local_.Local().c_str(), "up", 0), SFTP_OK);
    EXPECT_EQ(Sftp_Disconnect(client_), SFTP_OK);
  });
  EXPECT_TRUE(remote_.Holds("up/copy", bytes_));
}

// The throttle's timer belongs to the connection's window, which no other thread may touch.
TEST_F(TwoThreads, AnotherMaySetTheRate) {
  constexpr int32_t kRate = 2'000'000;
  std::async(std::launch::async, Sftp_SetMaxTransferRate, SftpHandle(client_), kRate).get();
  EXPECT_EQ(Download(), SFTP_OK);
  EXPECT_TRUE(local_.Holds("copy", bytes_));
  EXPECT_LT(client_.Get(Sftp_GetTransferRate), kRate * 1.5);
}

// The replies to an aborted download are still coming in when the next call starts.
TEST_F(TwoThreads, AnotherMayStartWhileTheOwnerIsAtWork) {
  client_.table.Progress = [](SftpHandle sftp, uint64_t position, uint64_t) -> int {
    return position > 200'000 && Sftp_Abort(sftp);
  };
  Sftp_SetMaxTransferRate(client_, 1'000'000);
  OnAnotherThread([&] {
    EXPECT_EQ(Download(), SFTP_ERR_ABORTED);
    EXPECT_EQ(Sftp_GetDataAt(client_, "tree/file", 0, 10), SFTP_OK);
  });
}

TEST_F(TwoThreads, AnotherLearnsOfALostConnection) {
  relay_.Call("arm", {{"fault", "reset"}, {"after", "100000"}});
  OnAnotherThread([&] {
    EXPECT_EQ(Download(), kWindows ? uint32_t{SFTP_ERR_DISCONNECTED} : 10054u);  // The reset.
    EXPECT_EQ(Download(), SFTP_ERR_NOT_CONNECTED);
  });
}

// As when a callback hands its work to the thread of a user interface, and waits for it.
TEST_F(TwoThreads, AnEventMayWaitForAnotherThatCallsTheComponent) {
  client_.table.ListItem = [](SftpHandle sftp, const char*) -> int {
    return std::async(std::launch::async, Sftp_Disconnect, sftp).get();
  };
  EXPECT_EQ(Sftp_ListNames(client_, "tree"), SFTP_ERR_DISCONNECTED);
}

// Much text takes a while to reach its temporary file, and meanwhile the connection goes.
TEST_F(TwoThreads, TheConnectionMayEndAsAnotherStarts) {
  const std::string text(20'000'000, 'x');
  std::atomic<bool> starting = false;
  std::future<uint32_t> result = std::async(std::launch::async, [&] {
    starting = true;
    return Sftp_PutDataLen(client_, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                           "upload");
  });
  while (!starting) std::this_thread::yield();
  std::this_thread::sleep_for(2ms);
  Sftp_Disconnect(client_);
  EXPECT_THAT(result.get(), testing::AnyOf(SFTP_ERR_DISCONNECTED, SFTP_ERR_NOT_CONNECTED));
  EXPECT_EQ(client_.State(), SFTP_STATE_DISCONNECTED);
}

}  // namespace
}  // namespace kestorin::test
