// A connection that is closed or reset at many points of a connect, a transfer and a walk. Leaks of
// memory are for the sanitizer to find.
#include <gmock/gmock.h>

#include <set>

#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using Call = std::function<uint32_t(SftpHandle)>;

constexpr uint32_t kReset = 10054;

class LostConnection : public FileTest {
 protected:
  LostConnection() {
    client.on.LoopError = [](auto, auto, auto, int* code, auto) { *code = 0; };
    Connect(relay_);
    descriptors_ = OpenDescriptors();
  }
  ~LostConnection() override { EXPECT_LE(OpenDescriptors(), descriptors_ + kOpenedOnFirstUse); }

  uint32_t LastError() const { return client.Get(Sftp_GetLastError); }

  // The bytes that the server has sent so far.
  int Relayed() { return std::stoi(relay_.Call("relayed")["bytes"]); }

  // A reset is a failure of the network, with its code; a close in good order gives no reason.
  uint32_t LossCode() const {
    return reset_ && !kWindows ? kReset : uint32_t{SFTP_ERR_DISCONNECTED};
  }

  // Closes and resets take turns, so that the two modes together have both at every point.
  void CutAfter(int bytes) {
    reset_ = !reset_;
    relay_.Call("arm", {{"fault", reset_ ? "reset" : "cut"}, {"after", std::to_string(bytes)}});
  }

  // Runs the operation once to measure it, and then again for each point at which it is cut: spread
  // over its length, and among the few replies at either end. `arrived` checks the target, and
  // `clear` removes it.
  void CutAnywhere(const Call& operation, const std::function<void()>& arrived,
                   const std::function<void()>& clear) {
    const int start = Relayed();
    ASSERT_EQ(Run(operation), SFTP_OK);
    const int length = Relayed() - start;
    std::set<int> points = {100, 180, length - 100, length - 30};
    for (int eighths = 0; eighths < 8; ++eighths) points.insert(length * eighths / 8);

    size_t cuts = 0;
    for (const int point : points) {
      SCOPED_TRACE(testing::Message() << "cut at " << point << " of " << length);
      clear();
      cuts += RunAndResume(operation, point);
      arrived();
    }
    EXPECT_GT(cuts, points.size() / 2);
  }

  // False when the operation was over first: the server does not pack its replies alike each time.
  bool RunAndResume(const Call& operation, int point) {
    Sftp_SetResume(client, 0);
    CutAfter(point);
    const uint32_t result = Run(operation);
    relay_.Call("arm", {{"fault", ""}});
    if (result == SFTP_OK) {
      Connect(relay_);
      return false;
    }
    EXPECT_EQ(result, LossCode());
    EXPECT_EQ(client.Count("Disconnected"), 1u);
    EXPECT_THAT(temporary_.List(), testing::IsEmpty());
    Connect(relay_);
    EXPECT_EQ(client.Count("Done") + client.Count("Disconnected"), 2u) << "a late event";
    Sftp_SetResume(client, 1);
    EXPECT_EQ(Run(operation), SFTP_OK);
    return true;
  }

  void WriteTree(const Folder& folder) const {
    for (const auto& [name, content] : tree_) folder.Write("tree/" + name, content);
  }
  void ExpectTree(const Folder& folder) const {
    for (const auto& [name, content] : tree_) EXPECT_TRUE(folder.Holds("tree/" + name, content));
  }

  const std::string bytes_ = RandomBytes(1'000'000);
  const Values tree_ = {{"a", RandomBytes(700, 2)}, {"b", ""}, {"sub/c", RandomBytes(900, 3)}};
  Peer relay_{"tcp_relay", {{"port", server["port"]}}};
  const Scratch temporary_;
  const ScopedVariable temporaryFolder_{kWindows ? "TMP" : "TMPDIR", temporary_.Local()};
  bool reset_ = GetParam().blocking;
  int descriptors_;
};
INSTANTIATE_ON(LostConnection, "openssh");

TEST_P(LostConnection, EndsAConnect) {
  // Signatures vary a little in length, and the last packet must not get through whole.
  const int length = Relayed() - 50;
  Sftp_Disconnect(client);
  for (int point = 0; point < length; point += 131) {
    SCOPED_TRACE(point);
    client.events.clear();
    CutAfter(point);
    EXPECT_EQ(Sftp_Connect(client) != SFTP_OK, GetParam().blocking);
    ASSERT_TRUE(PumpUntil([&] { return client.State() != SFTP_STATE_CONNECTING; }));
    ASSERT_EQ(client.State(), SFTP_STATE_DISCONNECTED);
    EXPECT_THAT(client.Trace(), testing::EndsWith("State(0) Connected(" +
                                                  std::to_string(LastError()) + ") Disconnected"));
    EXPECT_EQ(client.Count("Connected"), 1u);
    EXPECT_EQ(client.Count("Done"), 0u);
    EXPECT_NE(LastError(), SFTP_OK);
  }
  Connect(relay_);
  ExpectCleanSession();
}

TEST_P(LostConnection, EndsADownloadThatResumeFinishes) {
  remote.Write("file", bytes_);
  CutAnywhere([&](auto sftp) { return Sftp_GetFile(sftp, local.Local("file").c_str(), "file"); },
              [&] { EXPECT_TRUE(local.Holds("file", bytes_)); }, [&] { local.Write("file", ""); });
}

TEST_P(LostConnection, EndsADownloadToMemory) {
  const std::string text = Repeated("some text, ", 10'000);
  remote.Write("file", text);
  CutAnywhere([&](auto sftp) { return Sftp_GetData(sftp, "file"); },
              [&] { EXPECT_TRUE(SameBytes(ListItem(), text)); }, [&] { Run(Sftp_RealPath, "."); });
}

// From memory, which is the way of a file with a temporary one on top.
TEST_P(LostConnection, EndsAnUploadThatResumeFinishes) {
  CutAnywhere(
      [&](auto sftp) { return Sftp_PutDataLen(sftp, BytesOf(bytes_), bytes_.size(), "file"); },
      [&] { EXPECT_TRUE(remote.Holds("file", bytes_)); }, [&] { remote.Shell("rm file"); });
}

TEST_P(LostConnection, EndsAWalkDownThatResumeFinishes) {
  WriteTree(remote);
  CutAnywhere([&](auto sftp) { return Sftp_GetFiles(sftp, local.Local().c_str(), ".", 0); },
              [&] { ExpectTree(local); }, [&] { local.Shell("rm -r tree"); });
}

TEST_P(LostConnection, EndsAWalkUpThatResumeFinishes) {
  WriteTree(local);
  CutAnywhere([&](auto sftp) { return Sftp_PutFiles(sftp, local.Local().c_str(), ".", 0); },
              [&] { ExpectTree(remote); }, [&] { remote.Shell("rm -r tree"); });
}

}  // namespace
}  // namespace kestorin::test
