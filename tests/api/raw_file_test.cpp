// One remote file read and written at offsets, and extended requests.
#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace relay;
using testing::ElementsAre;

// There is no truncate flag here, so a file that already exists keeps its contents: "raw bytes"
// with three bytes written at 0 becomes "RAW bytes".
constexpr uint32_t kReadWriteCreate = SFTP_OPEN_READ | SFTP_OPEN_WRITE | SFTP_OPEN_CREATE;

// One read may be reported in several events, so their pieces are joined in order of arrival. The
// tests rely on seeing the latest operation's events alone: after a read of a million bytes, a
// read of 3 must yield just 3.
std::string RemoteData(const Client& client) {
  std::string bytes;
  for (const Event& event : client.Events("RemoteData")) bytes += event.texts[0];
  return bytes;
}

class RawFile : public FileTest {};
INSTANTIATE_ON(RawFile, "openssh", "dropbear", "asyncssh");

// More bytes than a server takes in one request, in a sparse file.
TEST_P(RawFile, WritesAndReadsBeyondFourGiB) {
  // This is 65,536 bytes below 4 GiB, so 934,464 of the million bytes land beyond it. An offset
  // cut to 32 bits would wrap to 0 in the middle of the transfer.
  constexpr uint64_t kOffset = 0xFFFF'0000;
  const std::string bytes = RandomBytes(1'000'000);
  EXPECT_EQ(Run(Sftp_RemoteOpen, "file", kReadWriteCreate), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(7) State(3) Done(0)");
  EXPECT_EQ(Run(Sftp_RemoteWrite, kOffset, BytesOf(bytes), bytes.size()), SFTP_OK);
  EXPECT_EQ(remote.Shell("stat --printf %s file"), std::to_string(kOffset + bytes.size()));

  // Ten bytes more than the file has: running into its end is still success, and the dots show
  // that the rest of the buffer is left untouched.
  std::string buffer(bytes.size() + 10, '.');
  EXPECT_EQ(Run(Sftp_RemoteRead, kOffset, RoomOf(buffer), buffer.size()), SFTP_OK);
  EXPECT_TRUE(SameBytes(buffer, bytes + ".........."));
  EXPECT_TRUE(SameBytes(RemoteData(client), bytes));
  // Without a buffer the bytes arrive through the events alone.
  EXPECT_EQ(Run(Sftp_RemoteRead, kOffset + 5, nullptr, 3), SFTP_OK);
  EXPECT_EQ(RemoteData(client), bytes.substr(5, 3));
  EXPECT_EQ(Run(Sftp_RemoteClose), SFTP_OK);
}

TEST_P(RawFile, StaysOpenAcrossOtherOperations) {
  remote.Write("raw", "raw bytes");
  EXPECT_EQ(Run(Sftp_RemoteOpen, "raw", kReadWriteCreate), SFTP_OK);
  // A failed operation in between must not cost the open file its handle either.
  EXPECT_EQ(Run(Sftp_DeleteFile, "missing"), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_PutData, "other bytes", "other"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetData, "other"), SFTP_OK);
  EXPECT_EQ(ListItem(), "other bytes");
  EXPECT_EQ(Run(Sftp_ListNames, "."), SFTP_OK);
  EXPECT_THAT(ListItem(), testing::HasSubstr("other\r\n"));
  EXPECT_EQ(Run(Sftp_RemoteWrite, 0, BytesOf("RAW"), 3), SFTP_OK);
  EXPECT_EQ(Run(Sftp_RemoteClose), SFTP_OK);
  EXPECT_TRUE(remote.Holds("raw", "RAW bytes"));
}

TEST_P(RawFile, ExtendedRequestsCarryDataBothWays) {
  ASSERT_THAT(client.Text(Sftp_GetExtensions), testing::HasSubstr("\r\nstatvfs@openssh.com 2"));
  // The data of an extended request goes out as given, so the caller encodes it: each path is a
  // string with its length in front, and a rename takes two of them in a row.
  const std::string path = String(".");
  EXPECT_EQ(Run(Sftp_ExtendedCmd, "statvfs@openssh.com", BytesOf(path), path.size()), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(6) ExtendedReply State(3) Done(0)");
  // The statvfs answer is eleven 64-bit numbers, 88 bytes, so the event carries neither packet
  // type nor request id.
  EXPECT_EQ(client.Last("ExtendedReply").texts[0].size(), 11 * sizeof(uint64_t));

  remote.Write("old", "text");
  const std::string paths = String("old") + String("new");
  EXPECT_EQ(Run(Sftp_ExtendedCmd, "posix-rename@openssh.com", BytesOf(paths), paths.size()), 0u);
  EXPECT_THAT(remote.List(), ElementsAre("new"));

  const std::string tooLarge(256 * 1024, 'x');
  EXPECT_EQ(AtOnce(Sftp_ExtendedCmd, "name", BytesOf(tooLarge), tooLarge.size()),
            SFTP_ERR_INVALID_ARGUMENT);
  // Null data is an error only with a length: the next request passes null and 0 and gets as far
  // as the server.
  EXPECT_EQ(AtOnce(Sftp_ExtendedCmd, "name", nullptr, 1), SFTP_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(Run(Sftp_ExtendedCmd, "unknown@example.com", nullptr, 0), SFTP_ERR_SERVER);
  EXPECT_EQ(DoneText(), "Server returned an error: Operation unsupported");
}

// The path goes to the server in UTF-8 like every other, whatever the ANSI code page.
TEST_P(RawFile, OpensNamesBeyondAscii) {
  remote.Write("Grüße.txt", "Grüße");
  EXPECT_EQ(Run(Sftp_RemoteOpen, Ansi("Grüße.txt"), SFTP_OPEN_READ), SFTP_OK);
  EXPECT_EQ(Run(Sftp_RemoteRead, 0, nullptr, 100), SFTP_OK);
  // Contents are bytes, not text: unlike the path, they come back with no conversion to the ANSI
  // code page.
  EXPECT_EQ(RemoteData(client), "Grüße");
  EXPECT_EQ(Run(Sftp_RemoteClose), SFTP_OK);
}

class OpenSshExtensions : public FileTest {};
INSTANTIATE_ON(OpenSshExtensions, "openssh");

// These two answer with NAME: its bytes after the id reach the application as they are.
TEST_P(OpenSshExtensions, AnswersWithNamesReachExtendedReply) {
  const auto firstName = [&] {
    if (client.Count("ExtendedReply") == 0) return std::string();
    const std::string reply = client.Last("ExtendedReply").texts[0];
    EXPECT_EQ(reply.substr(0, 6), Uint32(1) + std::string(2, '\0'));
    // The reply holds a count, a four-byte length and the name from byte 8 on. The check above
    // found the upper two length bytes to be zero, so bytes 6 and 7 suffice: 1 and 4 would mean
    // 260. A reply too short for this is returned whole, to fail the caller's comparison instead
    // of throwing.
    return reply.size() < 8 ? reply : reply.substr(8, uint8_t(reply[6]) << 8 | uint8_t(reply[7]));
  };
  const auto ask = [&](const char* request, const std::string& text) {
    const std::string data = String(text);
    EXPECT_EQ(Run(Sftp_ExtendedCmd, request, BytesOf(data), data.size()), SFTP_OK) << DoneText();
    EXPECT_EQ(client.Trace(), "State(6) ExtendedReply State(3) Done(0)");
    return firstName();
  };
  EXPECT_EQ(ask("expand-path@openssh.com", "x"), remote.Remote() + "/x");
  const std::string user = remote.Shell("printf %s \"$(id -un)\"");
  const std::string home = ask("home-directory", user);
  EXPECT_TRUE(home.starts_with("/")) << home;
}

class RateLimitedRawFile : public FileTest {};
INSTANTIATE_TEST_SUITE_P(, RateLimitedRawFile, testing::Values(Setting{"openssh", true}));

// What an idle spell saved up must not let the next operation pass the limit: a lower bound only.
TEST_P(RateLimitedRawFile, TheLimitHoldsAfterAnIdleSpell) {
  constexpr int32_t kRate = 100'000;
  // Exactly one second's worth of data at the limit.
  const std::string bytes = RandomBytes(kRate);
  Sftp_SetMaxTransferRate(client, kRate);
  ASSERT_EQ(Run(Sftp_RemoteOpen, "file", kReadWriteCreate), SFTP_OK);
  std::string buffer(bytes.size(), '.');
  const std::function<uint32_t()> operations[] = {
      [&] { return Run(Sftp_RemoteWrite, 0, BytesOf(bytes), bytes.size()); },
      [&] { return Run(Sftp_RemoteRead, 0, RoomOf(buffer), buffer.size()); }};
  for (const auto& operation : operations) {
    // The pause is longer than the transfer should take, so a throttle that saved up all of it
    // would let everything through at once.
    PumpFor(std::chrono::milliseconds(1'500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(operation(), SFTP_OK);
    // Nine tenths of the bytes wait for ticks of the throttle.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
  }
  EXPECT_TRUE(SameBytes(buffer, bytes));
  EXPECT_EQ(Run(Sftp_RemoteClose), SFTP_OK);
}

class RelayedRawFile : public FileTest {};
INSTANTIATE_ON(RelayedRawFile, "relay");

TEST_P(RelayedRawFile, SendsTheExpectedRequests) {
  remote.Write("file", RandomBytes(200'000));
  // With no file open, reading and writing fail but closing succeeds. None of these calls may
  // reach the server, which the list of requests below confirms.
  const auto expectNoFile = [&] {
    EXPECT_EQ(AtOnce(Sftp_RemoteRead, 0, nullptr, 1), SFTP_ERR_NOT_OPEN);
    EXPECT_EQ(AtOnce(Sftp_RemoteWrite, 0, BytesOf("x"), 1), SFTP_ERR_NOT_OPEN);
    EXPECT_EQ(AtOnce(Sftp_RemoteClose), SFTP_OK);
  };
  // Flags of 0 mean reading: both such opens appear below with 1. A failed open leaves no handle
  // behind.
  EXPECT_EQ(Run(Sftp_RemoteOpen, Ansi("größe"), 0), SFTP_ERR_SERVER);
  expectNoFile();
  EXPECT_EQ(Run(Sftp_RemoteOpen, "file", 0), SFTP_OK);
  EXPECT_EQ(AtOnce(Sftp_RemoteRead, 0, nullptr, 0), SFTP_OK);
  EXPECT_EQ(AtOnce(Sftp_RemoteWrite, 0, nullptr, 0), SFTP_OK);
  EXPECT_EQ(AtOnce(Sftp_RemoteWrite, 0, nullptr, 1), SFTP_ERR_INVALID_ARGUMENT);
  // The first request stops at the 64 KiB boundary: 65,535 bytes from offset 1, then 34,465 from
  // 65,536, together 100,000.
  EXPECT_EQ(Run(Sftp_RemoteRead, 1, nullptr, 100'000), SFTP_OK);

  // A second open closes the first file, and can go on only if it may wait for that.
  const uint32_t flags = SFTP_OPEN_WRITE | SFTP_OPEN_CREATE | SFTP_OPEN_TRUNCATE;
  EXPECT_EQ(Sftp_RemoteOpen(client, "file", flags), GetParam().blocking ? SFTP_OK : SFTP_ERR_BUSY);
  // The refused call has still begun the close, so its result has to be awaited before the open is
  // repeated.
  if (!GetParam().blocking) {
    EXPECT_EQ(client.Await(SFTP_OK), SFTP_OK);
    EXPECT_EQ(Run(Sftp_RemoteOpen, "file", flags), SFTP_OK);
  }
  EXPECT_THAT(Requests(), ElementsAre("OPEN größe 1", "OPEN file 1", "HANDLE", "READ 1 65535",
                                      "READ 65536 34465", "CLOSE", "OPEN file 26", "HANDLE"));
  // A handle belongs to its session, so a new connection starts with no file open.
  Connect(server);
  expectNoFile();

  // The header has said UTF-8 for the name all along.
  SetRules("");
  EXPECT_EQ(Run(Sftp_ExtendedCmd, "größe@example.com", BytesOf("\x01"), 1), SFTP_ERR_SERVER);
  EXPECT_THAT(Requests("EXTENDED"), ElementsAre("EXTENDED größe@example.com 01"));
}

TEST_P(RelayedRawFile, KeepsItsHandleAfterBadReplies) {
  remote.Write("file", "0123456789");
  ASSERT_EQ(Run(Sftp_RemoteOpen, "file", kReadWriteCreate), SFTP_OK);
  // An error status and a malformed reply have different codes. One empty DATA reply is not the
  // end of the file: the read goes on and still gets all its bytes.
  const std::pair<std::string, uint32_t> reads[] = {
      {"READ 1 status 4", SFTP_ERR_SERVER},
      {"READ 1 overlong", SFTP_ERR_INVALID_REPLY},
      {"READ 1 truncate -1", SFTP_ERR_INVALID_REPLY},
      {"READ 1 " + Reply(kAttrs, Uint32(0)), SFTP_ERR_INVALID_REPLY},
      {"READ 1 " + Reply(kData, String("")), SFTP_OK},
      {"READ * short 1", SFTP_OK},
  };
  for (const auto& [rule, code] : reads) {
    SCOPED_TRACE(rule);
    SetRules(rule);
    // One byte longer than the read, to catch writing past the requested four. After a failure
    // nothing may have been stored at all.
    std::string buffer = ".....";
    EXPECT_EQ(Run(Sftp_RemoteRead, 2, RoomOf(buffer), 4), code);
    EXPECT_EQ(buffer, code == SFTP_OK ? "2345." : ".....");
  }

  // When every reply is empty, the read has to end, successfully but without data, rather than ask
  // forever.
  SetRules("READ * " + Reply(kData, String("")));
  EXPECT_EQ(Run(Sftp_RemoteRead, 2, nullptr, 4), SFTP_OK);
  EXPECT_EQ(client.Count("RemoteData"), 0u);

  const std::string bytes = RandomBytes(300'000);
  // The data needs several requests, so the second can fail after the first has succeeded. The
  // next write uses the same handle and replaces everything.
  SetRules("WRITE 2 status 4");
  EXPECT_EQ(Run(Sftp_RemoteWrite, 0, BytesOf(bytes), bytes.size()), SFTP_ERR_SERVER);
  EXPECT_EQ(DoneText(), "Server returned an error.");
  SetRules("CLOSE 1 status 4");
  EXPECT_EQ(Run(Sftp_RemoteWrite, 0, BytesOf(bytes), bytes.size()), SFTP_OK);
  // The server's refusal to close is reported here, although the data has already arrived in full.
  EXPECT_EQ(Run(Sftp_RemoteClose), SFTP_ERR_SERVER);
  EXPECT_TRUE(remote.Holds("file", bytes));
}

}  // namespace
}  // namespace kestorin::test
