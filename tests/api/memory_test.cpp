// Transfers from and to memory, appends, and byte offsets.
#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace relay;
using testing::ElementsAre;

// Moves data between memory and remote files, whole, appended or at an offset, and compares both
// sides byte by byte. The Memory tests run against three real servers, while the RelayedMemory
// tests go through a relay whose rules shorten, hold, fail or cut chosen replies. Text and names
// are given partly in UTF-8 and partly in ANSI, and both have to reach the same file. The constant
// names the environment variable for the temporary folder, which the last tests redirect to
// provoke failures of the files behind these transfers.
constexpr const char* kTemporaryFolder = kWindows ? "TMP" : "TMPDIR";

class Memory : public FileTest {};
INSTANTIATE_ON(Memory, "openssh", "dropbear", "asyncssh");

TEST_P(Memory, TextIsStoredInTheAnsiCodePage) {
  const std::string name = "größe";
  EXPECT_EQ(Run(Sftp_PutData, "1ä", name), SFTP_OK);
  // Text and name are ANSI bytes here and were UTF-8 in the call before, yet both calls write to
  // one file, which ends up wholly in ANSI.
  EXPECT_EQ(Run(Sftp_AppendData, Ansi("2€"), Ansi(name)), SFTP_OK);
  EXPECT_TRUE(remote.Holds(name, Ansi("1ä2€")));
  EXPECT_EQ(Run(Sftp_GetData, name), SFTP_OK);
  EXPECT_EQ(ListItem(), "1ä2€");
  EXPECT_EQ(Run(Sftp_PutData, "", name), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetData, name), SFTP_OK);
  EXPECT_EQ(ListItem(), "");
}

TEST_P(Memory, GetDataKeepsCharactersWholeAndEndsEachPieceAtANul) {
  // The sign takes three bytes in UTF-8, so the text has 90,000, and a cut after a power of two
  // falls inside a character: 16,384 is 3 * 5,461 + 1.
  const std::string text = Repeated("€", 30'000);
  remote.Write("text", Ansi(text));
  EXPECT_EQ(Run(Sftp_GetData, "text"), SFTP_OK);
  EXPECT_TRUE(SameBytes(ListItem(), text));
  // The first piece is "ab", a NUL and 16,381 times "x", which makes 16,384 bytes. It ends at the
  // NUL as "ab", the second piece is "cd", and together they give "abcd". The explicit length
  // keeps the NUL in the literal.
  remote.Write("binary", std::string("ab\0", 3) + std::string(16'384 - 3, 'x') + "cd");
  EXPECT_EQ(Run(Sftp_GetData, "binary"), SFTP_OK);
  EXPECT_EQ(ListItem(), "abcd");
}

TEST_P(Memory, ABufferTakesWhatFits) {
  const std::string bytes = RandomBytes(300'000);
  EXPECT_EQ(Run(Sftp_PutDataLen, BytesOf(bytes), bytes.size(), "größe"), SFTP_OK);
  // Less than the file, exactly the file, and more than it. The size goes in as the room and comes
  // back as the bytes stored: with room for 400,000 it is 300,000, or 299,923 from offset 77.
  for (const uint32_t room : {1, 40'000, 300'000, 400'000}) {
    std::string buffer(room, 0);
    uint32_t size = room;
    EXPECT_EQ(Run(Sftp_GetDataToBuffer, Ansi("größe"), RoomOf(buffer), &size), SFTP_OK);
    EXPECT_TRUE(SameBytes(buffer.substr(0, size), bytes.substr(0, room)));
    // The call before has replaced the size, so the room has to be stated again.
    size = room;
    EXPECT_EQ(Run(Sftp_GetDataToBufferAt, Ansi("größe"), 77, RoomOf(buffer), &size), SFTP_OK);
    EXPECT_TRUE(SameBytes(buffer.substr(0, size), bytes.substr(77, room)));
  }

  remote.Write("lines", "a\nb\nc\n");
  Sftp_SetTransferMode(client, SFTP_TRANSFER_TEXT);
  std::string buffer = "........";
  // With "\r\n" line ends the text has nine bytes. Seven of them fit, up to "c", and the eighth
  // place of the buffer keeps its dot.
  uint32_t size = 7;
  EXPECT_EQ(Run(Sftp_GetDataToBuffer, "lines", RoomOf(buffer), &size), SFTP_OK);
  EXPECT_EQ(buffer, "a\r\nb\r\nc.");
}

TEST_P(Memory, AppendsNeverOverwrite) {
  const std::string source = Ansi(local.Write("größe", "file"));
  remote.MakeDir("folder");
  // The target is a folder, so the file goes into it under its local name, which the next call
  // spells out.
  EXPECT_EQ(Run(Sftp_AppendFile, source, "folder"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_AppendDataLen, BytesOf("+bytes+"), 7, Ansi("folder/größe")), SFTP_OK);
  EXPECT_EQ(Run(Sftp_AppendFile, source, "folder"), SFTP_OK);
  EXPECT_TRUE(remote.Holds("folder/größe", "file+bytes+file"));
}

TEST_P(Memory, OffsetsAndSizesSelectBytes) {
  const std::string name = Ansi("größe");
  remote.Write("größe", "0123456789abcdefghij");
  EXPECT_EQ(Run(Sftp_GetDataAt, name, 10, 5), SFTP_OK);
  EXPECT_EQ(ListItem(), "abcde");
  // Progress counts the five bytes of the range and not the twenty of the file.
  EXPECT_THAT(client.Last("Progress").numbers, ElementsAre(5, 5));
  // An offset beyond the end is no error and gives an empty result.
  EXPECT_EQ(Run(Sftp_GetDataAt, name, 100, 5), SFTP_OK);
  EXPECT_EQ(ListItem(), "");
  EXPECT_EQ(Run(Sftp_GetFileAt, Ansi(local.Write("ä", "older text")), name, 15, SFTP_TO_END), 0u);
  EXPECT_TRUE(local.Holds("ä", "fghij"));

  // One byte replaces the "0", then two of the three bytes of "XYZ" replace "45". The five bytes
  // "fghij" start at 18, so they cover the last two and lengthen the file from 20 to 23.
  EXPECT_EQ(Run(Sftp_PutDataAt, "\xE4", name, 0), SFTP_OK);
  EXPECT_EQ(Run(Sftp_PutDataLenAt, BytesOf("XYZ"), 2, name, 4), SFTP_OK);
  EXPECT_EQ(Run(Sftp_PutFileAt, Ansi(local.Local("ä")), name, 18), SFTP_OK);
  // The literal is split because the digits after "\xE4" would count as part of the escape.
  EXPECT_TRUE(remote.Holds("größe", "\xE4" + std::string("123XY6789abcdefghfghij")));
}

// The files are sparse.
TEST_P(Memory, OffsetsReachBeyondFourGiB) {
  // Needs more than 32 bits, so an offset cut to 32 bits would land far lower in the file.
  constexpr uint64_t kFar = 0x1'2345'6789;
  const std::string farText = std::to_string(kFar);
  // tail counts bytes from 1, hence the offset plus 1.
  const std::string fromFar = "tail -c +$((" + farText + " + 1)) big";
  EXPECT_EQ(Run(Sftp_PutDataAt, "one ", "big", kFar), SFTP_OK);
  EXPECT_EQ(Run(Sftp_PutFileAt, local.Write("two", "two "), "big", kFar + 4), SFTP_OK);
  EXPECT_EQ(Run(Sftp_AppendData, "three", "big"), SFTP_OK);
  ASSERT_EQ(remote.Shell(fromFar), "one two three");
  EXPECT_EQ(Run(Sftp_GetDataAt, "big", kFar + 4, 3), SFTP_OK);
  EXPECT_EQ(ListItem(), "two");

  Sftp_SetResume(client, 1);
  // The local file gets its full length up to the far offset without any data, and resume takes
  // that part as received. The 13 bytes of "one two three" are left to fetch.
  local.Shell("truncate -s " + farText + " big");
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("big"), "big"), SFTP_OK);
  EXPECT_THAT(client.Last("Progress").numbers, ElementsAre(kFar + 13, kFar + 13));
  // Shows the end of the download first, and then lengthens the local file, so that the resumed
  // upload has five bytes left to send.
  EXPECT_EQ(local.Shell(fromFar + "; printf ' four' >>big"), "one two three");
  EXPECT_EQ(Run(Sftp_PutFile, local.Local("big"), "big"), SFTP_OK);
  EXPECT_EQ(remote.Shell(fromFar), "one two three four");
}

class RelayedMemory : public FileTest {};
INSTANTIATE_ON(RelayedMemory, "relay");

TEST_P(RelayedMemory, RefusalsSendNothing) {
  const std::string file = local.Write("file", "text");
  uint8_t buffer[4] = {};
  uint32_t size = 0;
  EXPECT_EQ(AtOnce(Sftp_GetFileAt, file, "f", 0, 0), SFTP_ERR_ZERO_SIZE);
  EXPECT_EQ(AtOnce(Sftp_GetDataAt, "f", 0, 0), SFTP_ERR_ZERO_SIZE);
  EXPECT_EQ(AtOnce(Sftp_GetDataToBufferAt, "f", 0, &buffer[0], &size), SFTP_ERR_ZERO_SIZE);
  size = sizeof buffer;
  EXPECT_EQ(AtOnce(Sftp_GetDataToBuffer, "f", nullptr, &size), SFTP_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AtOnce(Sftp_GetDataToBuffer, "f", &buffer[0], nullptr), SFTP_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AtOnce(Sftp_PutDataLen, nullptr, 4, "f"), SFTP_ERR_INVALID_ARGUMENT);

  Sftp_SetResume(client, 1);
  // A size of zero would be refused for its own reason and hide the one that is tested here.
  size = sizeof buffer;
  const uint32_t results[] = {AtOnce(Sftp_AppendFile, file, "f"),
                              AtOnce(Sftp_AppendData, "text", "f"),
                              AtOnce(Sftp_AppendDataLen, buffer, 4, "f"),
                              AtOnce(Sftp_PutFileAt, file, "f", 1),
                              AtOnce(Sftp_PutDataAt, "text", "f", 1),
                              AtOnce(Sftp_PutDataLenAt, buffer, 4, "f", 1),
                              AtOnce(Sftp_GetFileAt, file, "f", 1, 1),
                              AtOnce(Sftp_GetDataAt, "f", 1, 1),
                              AtOnce(Sftp_GetDataToBufferAt, "f", 1, &buffer[0], &size)};
  EXPECT_THAT(results, testing::Each(SFTP_ERR_RESUME_SET));
  ExpectCleanSession();
  EXPECT_THAT(Requests(), ElementsAre("REALPATH ."));
}

TEST_P(RelayedMemory, AFailedCallLeavesNothingToTheNext) {
  remote.Write("file", "older text");
  EXPECT_EQ(AtOnce(Sftp_PutFileAt, local.Local("missing"), "file", 7), SFTP_ERR_LOCAL_MISSING);
  // Had the offset 7 of the failed call stayed behind, this would not replace the file from its
  // start. The append below checks the same after a second failure.
  EXPECT_EQ(Run(Sftp_PutDataLen, BytesOf("one"), 3, "file"), SFTP_OK);
  EXPECT_EQ(AtOnce(Sftp_PutFileAt, local.Local("missing"), "file", 7), SFTP_ERR_LOCAL_MISSING);
  EXPECT_EQ(Run(Sftp_AppendData, " two", "file"), SFTP_OK);
  EXPECT_TRUE(remote.Holds("file", "one two"));

  std::string buffer = "..";
  uint32_t size = 2;
  EXPECT_EQ(Run(Sftp_GetDataToBufferAt, "missing", 1, RoomOf(buffer), &size), SFTP_ERR_SERVER);
  // The failed download had an offset and a buffer. The next one has to fetch the file from its
  // first byte and leave that buffer alone.
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", "one two"));
  EXPECT_EQ(buffer, "..");
  EXPECT_EQ(size, 0u);
}

TEST_P(RelayedMemory, AnAppendFailsWhenTheTargetsSizeIsUnknown) {
  remote.Write("file", "precious");
  // The replies are attributes whose flags announce no size, a refusal, and a success that brings
  // no attributes. Taken as size 0, each would let "more" overwrite the start of "precious".
  for (const std::string& action : {Reply(kAttrs, Uint32(0)), {"status 3"}, {"status 0"}}) {
    SCOPED_TRACE(action);
    SetRules("STAT 1 " + action);
    EXPECT_NE(Run(Sftp_AppendData, "more", "file"), SFTP_OK);
    EXPECT_TRUE(remote.Holds("file", "precious"));
    ExpectCleanSession();
  }
}

TEST_P(RelayedMemory, AFailedWriteAtAnOffsetKeepsTheRestOfTheFile) {
  const std::string bytes = RandomBytes(500'000);
  remote.Write("file", bytes);
  SetRules("WRITE 2 status 4");
  // The same bytes are written that the file already holds, so the writes that get through change
  // nothing. A difference could come just from shortening or removing the file.
  EXPECT_EQ(Run(Sftp_PutDataLenAt, BytesOf(bytes), 200'000, "file", 0), SFTP_ERR_SERVER);
  EXPECT_TRUE(remote.Holds("file", bytes));
}

TEST_P(RelayedMemory, ShortAndReorderedRepliesKeepToTheRange) {
  const std::string bytes = RandomBytes(500'000);
  remote.Write("file", bytes);
  // Each reply is shorter than what was asked for, and replies are held back, so the client has to
  // ask for the missing parts and place each by its offset. The range still ends at 200,000 bytes
  // from offset 123.
  SetRules("READ * short 9999\nREAD * hold");
  std::string buffer(200'000, 0);
  uint32_t size = buffer.size();
  EXPECT_EQ(Run(Sftp_GetDataToBufferAt, "file", 123, RoomOf(buffer), &size), SFTP_OK);
  EXPECT_TRUE(SameBytes(buffer.substr(0, size), bytes.substr(123, 200'000)));
}

TEST_P(RelayedMemory, TemporaryFilesAreRemovedAndTheirFailuresReported) {
  // The folder does not exist yet, so neither direction can create its temporary file.
  const ScopedVariable folder(kTemporaryFolder, local.Local("tmp"));
  EXPECT_EQ(AtOnce(Sftp_PutData, "text", "file"), SFTP_ERR_TEMPORARY_FILE);
  EXPECT_EQ(AtOnce(Sftp_GetData, "file"), SFTP_ERR_TEMPORARY_FILE);

  local.MakeDir("tmp");
  const auto expectNoFile = [&] { EXPECT_THAT(local.List(), ElementsAre("tmp/")); };
  // The check runs inside the event: the temporary file has to be gone before the application
  // hears that the transfer is over, also when it failed.
  client.on.Done = [&](uint16_t, const char*) { expectNoFile(); };
  EXPECT_EQ(Run(Sftp_PutData, "text", "file"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_PutData, "text", "no/file"), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_GetData, "file"), SFTP_OK);
  // Takes the file away during the download, so the data has arrived but cannot be read back.
  client.on.Progress = [&](uint64_t, uint64_t) { local.Shell("rm -f tmp/qel*"); };
  EXPECT_EQ(Run(Sftp_GetData, "file"), SFTP_ERR_LOCAL_READ);
  client.on.Progress = nullptr;
  SetRules("WRITE 1 cut");
  EXPECT_EQ(Run(Sftp_PutData, "text", "file"), SFTP_ERR_DISCONNECTED);
}

TEST_P(RelayedMemory, AFullTemporaryFolderFailsTheDownload) {
  const ScopedVariable folder(kTemporaryFolder, local.Local());
  remote.Write("file", "text");
  client.on.StateChange = [&](uint32_t previous) {
    // Leaving the connected state marks the start of the transfer, when the temporary file is
    // already there for the pattern to match. A link to /dev/full takes its place, where each
    // write fails for lack of space.
    if (previous == SFTP_STATE_CONNECTED) local.Shell("ln -sf /dev/full qel*");
  };
  EXPECT_EQ(Run(Sftp_GetData, "file"), SFTP_ERR_TEMPORARY_FILE);
}

}  // namespace
}  // namespace kestorin::test
