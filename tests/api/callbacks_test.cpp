// What an application may do from inside each of the 15 events.
#include <gmock/gmock.h>

#include <set>

#include "tests/support/client.h"
#include "tests/support/folder.h"
#include "tests/support/scripted_server.h"

namespace kestorin::test {
namespace {

using namespace std::chrono_literals;

// Calls `interfere` inside the event of that number, counted from 1.
void InEvent(Client& client, size_t number, const std::function<void()>& interfere) {
  client.on.Any = [&client, number, interfere](const Event&) {
    if (client.events.size() == number) interfere();
  };
}

void Reconnect(Client& client) {
  Sftp_Disconnect(client);
  EXPECT_EQ(Sftp_Connect(client), SFTP_OK);
}

bool IsIdle(const Client& client) { return client.State() == SFTP_STATE_CONNECTED; }

bool HasEnded(const Client& client) { return !SftpHandle(client) || client.Count("Disconnected"); }

std::string ModeName(const testing::TestParamInfo<bool>& test) {
  return test.param ? "Blocking" : "Events";
}

// A session that raises every event, and that an interference may end at any of them.
class Tour : public testing::TestWithParam<bool> {
 protected:
  Tour() {
    remote_.Write("tree/file", bytes_);
    remote_.Shell("ln -s nowhere tree/broken");
  }

  void Run(Client& client) {
    const auto goesOnAfter = [&](const char* event, size_t before) {
      const auto came = [&] { return client.Count(event) > before && IsIdle(client); };
      EXPECT_TRUE(PumpUntil([&] { return HasEnded(client) || came(); }));
      return !HasEnded(client);
    };
    client.on.LoopError = [](auto, auto, auto, int* code, auto) { *code = 0; };
    // This runs after the interference, which must have left the data where it is.
    client.on.RemoteData = [&](const uint8_t* data, uint32_t length) {
      EXPECT_EQ(std::string(data, data + length), bytes_.substr(0, 10));
    };
    client.Aim(server_);
    Sftp_SetBlocking(client, GetParam());

    Sftp_Connect(client);
    bool goesOn = goesOnAfter("Connected", 0);
    for (started_ = 0; goesOn && started_ < operations_.size(); ++started_) {
      const size_t done = client.Count("Done");
      operations_[started_](client);
      goesOn = goesOnAfter("Done", done);
    }
    if (goesOn) Sftp_Disconnect(client);
    PumpFor(5ms);  // For messages that were left behind.
    client.on = {};
  }

  // False if the event of that number never came.
  bool Run(Client& client, size_t number, const std::function<void()>& interfere) {
    InEvent(client, number, interfere);
    Run(client);
    return client.events.size() >= number;
  }

  void ExpectCompleteRun(Client& client) {
    local_.Write("file", "");
    remote_.Write("upload", "");
    Run(client);
    SCOPED_TRACE(client.Trace());
    for (const Event& done : client.Events("Done")) EXPECT_EQ(done.numbers[0], SFTP_OK);
    EXPECT_TRUE(local_.Holds("file", bytes_));
    EXPECT_TRUE(remote_.Holds("upload", "text"));
    EXPECT_EQ(client.Count("RemoteData"), 1u);
    EXPECT_EQ(client.Count("ExtendedReply"), 1u);
  }

  static constexpr uint8_t kRoot[] = {0, 0, 0, 1, '/'};
  const std::string bytes_ = RandomBytes(40000);
  const Peer server_{
      "asyncssh",
      {{"methods", "keyboard-interactive"}, {"prompts", "Key: =key"}, {"password", "key"}}};
  const Folder remote_{server_["root"]};
  const Scratch local_;
  const std::vector<std::function<uint32_t(SftpHandle)>> operations_ = {
      [](auto sftp) { return Sftp_RealPath(sftp, "."); },
      [](auto sftp) { return Sftp_ListAttributes(sftp, "tree"); },
      [](auto sftp) { return Sftp_GetAttributes(sftp, "tree", 1); },
      [&](auto sftp) { return Sftp_GetFiles(sftp, local_.Local().c_str(), "tree", 0); },
      [](auto sftp) { return Sftp_PutData(sftp, "text", "upload"); },
      [](auto sftp) { return Sftp_RemoteOpen(sftp, "tree/file", SFTP_OPEN_READ); },
      [](auto sftp) { return Sftp_RemoteRead(sftp, 0, nullptr, 10); },
      [](auto sftp) { return Sftp_ExtendedCmd(sftp, "statvfs@openssh.com", kRoot, sizeof kRoot); },
  };
  size_t started_ = 0;  // Of those operations, in the last run.
};
INSTANTIATE_TEST_SUITE_P(, Tour, testing::Bool(), ModeName);

TEST_P(Tour, DestroyInAnyEventIsTheLastOne) {
  Client first;
  Run(first);  // Opens what a process keeps, such as the thread's message queue.
  const int descriptors = OpenDescriptors();
  std::set<std::string> visited;
  for (size_t number = 1;; ++number) {
    Client client;
    if (!Run(client, number, [&] { client.Destroy(); })) break;
    EXPECT_EQ(client.events.size(), number) << client.Trace();
    visited.insert(client.events.back().name);
  }
  EXPECT_EQ(visited.size(), 15u) << testing::PrintToString(visited);
  EXPECT_LE(OpenDescriptors(), descriptors + kOpenedOnFirstUse);
}

TEST_P(Tour, DisconnectInAnyEventEndsTheSessionOnce) {
  for (size_t number = 1;; ++number) {
    Client client;
    if (!Run(client, number, [&] { Sftp_Disconnect(client); })) break;
    SCOPED_TRACE(client.Trace());
    EXPECT_EQ(client.State(), SFTP_STATE_DISCONNECTED);
    EXPECT_EQ(client.Count("Disconnected"), 1u);
    EXPECT_EQ(client.Count("Done"), started_);
    EXPECT_THAT(client.Trace(), testing::Not(testing::HasSubstr("Disconnected State")));
    ASSERT_EQ(client.Connect(server_), SFTP_OK);
    EXPECT_EQ(Sftp_GetData(client, "tree/file"), SFTP_OK);
  }
}

// What the old session leaves on the stack must neither harm the new one nor end its operation.
TEST_P(Tour, AnyEventMayConnectAnewAndWork) {
  for (size_t number = 1;; ++number) {
    Client client;
    const auto reconnectAndWork = [&] {
      Reconnect(client);
      ASSERT_TRUE(PumpUntil([&] { return IsIdle(client); }));
      EXPECT_EQ(Sftp_GetFile(client, local_.Write("copy", "").c_str(), "tree/file"), SFTP_OK);
    };
    if (!Run(client, number, reconnectAndWork)) break;
    ASSERT_TRUE(PumpUntil([&] { return IsIdle(client); })) << client.Trace();
    SCOPED_TRACE(client.Trace());
    EXPECT_EQ(client.Count("Disconnected"), 1u);
    EXPECT_EQ(client.Count("Done"), started_ + 1);
    EXPECT_TRUE(local_.Holds("copy", bytes_));
  }
}

// Blocking, this is a wait inside a wait.
TEST_P(Tour, AnyEventOfAnIdleSessionMayStartAnOperation) {
  for (const std::string name :
       {"Connected", "StateChange", "Done", "ListItem", "LoopItem", "LoopError"}) {
    SCOPED_TRACE(name);
    Client client;
    int count = 0;
    client.on.Any = [&](const Event& event) {
      // Every second StateChange or Done is that of the operation started here.
      if (event.name != name || !IsIdle(client) || count++ % 2) return;
      const std::string directory = name + std::to_string(count);
      EXPECT_EQ(Sftp_MakeDir(client, directory.c_str()), SFTP_OK);
      EXPECT_TRUE(!GetParam() || remote_.Exists(directory));
    };
    ExpectCompleteRun(client);
    EXPECT_GT(count, 0);
    for (int i = 1; i <= count; i += 2) EXPECT_TRUE(remote_.Exists(name + std::to_string(i)));
  }
}

TEST_P(Tour, PumpingMessagesInEveryEventChangesNothing) {
  Client plain, pumping;
  pumping.on.Any = [](const Event&) { PumpFor(10ms); };
  ExpectCompleteRun(plain);
  ExpectCompleteRun(pumping);
  EXPECT_EQ(pumping.Trace(), plain.Trace());
}

// A walk during which the server ends the session, in each way that it can.
class BadEnd : public testing::TestWithParam<bool> {
 protected:
  // Has each event in turn `interfere`, and then gives `check` the client and the event's number.
  void InEachEvent(const std::function<void(Client&)>& interfere,
                   const std::function<void(Client&, size_t)>& check) {
    for (const char* script : {"hang_up()", "send(DISCONNECT, 11, '', '')", "send(NEWKEYS)",
                               "rekey(); dispatch(); dispatch(); dispatch(); hang_up()"}) {
      SCOPED_TRACE(script);
      const ScriptedServer server({{"answer", script}});
      for (size_t number = 1;; ++number) {
        Client client(server);
        Sftp_SetBlocking(client, GetParam());
        InEvent(client, number, [&] { interfere(client); });
        Sftp_LoopFiles(client, "tree", 0);
        ASSERT_TRUE(PumpUntil([&] { return HasEnded(client); }));
        if (client.events.size() < number) break;
        SCOPED_TRACE(client.Trace());
        check(client, number);
      }
    }
  }
};
INSTANTIATE_TEST_SUITE_P(, BadEnd, testing::Bool(), ModeName);

TEST_P(BadEnd, DestroyInAnyEventIsTheLastOne) {
  InEachEvent([](Client& client) { client.Destroy(); },
              [](Client& client, size_t number) { EXPECT_EQ(client.events.size(), number); });
}

TEST_P(BadEnd, AnyEventMayConnectAnew) {
  InEachEvent(Reconnect, [](Client& client, size_t) {
    EXPECT_TRUE(PumpUntil([&] { return IsIdle(client); }));
    EXPECT_EQ(client.Count("Done"), 1u);
    EXPECT_NE(client.Last("Done").numbers[0], SFTP_OK);
    EXPECT_EQ(client.Count("Disconnected"), 1u);
  });
}

}  // namespace
}  // namespace kestorin::test
