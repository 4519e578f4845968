// Whole-file downloads and uploads.
#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace relay;

// The remote "file" grows by `more` at the first Progress of the next download.
void GrowAtFirstProgress(Client& client, const Folder& remote, const std::string& more) {
  // The extra bytes are put on the server before the transfer starts, so that the event only has
  // to run one append there.
  remote.Write("more", more);
  // The event's function may be copied before each call, so the flag lives outside it.
  client.on.Progress = [&remote, grown = std::make_shared<bool>(false)](uint64_t, uint64_t) {
    // The exchange hands back the old flag, so only the first event appends. A second append would
    // make the copy longer than the callers expect.
    if (!std::exchange(*grown, true)) remote.Shell("cat more >>file");
  };
}
using testing::ElementsAre;
using testing::IsEmpty;
using Numbers = std::vector<uint64_t>;

// Positions may repeat but not fall, each event must name the full size as its total, and the last
// one must reach it. For size 0 this also passes with no event at all.
void ExpectProgressUpTo(const Client& client, uint64_t size) {
  uint64_t position = 0;
  for (const Event& event : client.Events("Progress")) {
    EXPECT_GE(event.numbers[0], position);
    EXPECT_EQ(event.numbers[1], size);
    position = event.numbers[0];
  }
  EXPECT_EQ(position, size);
}

// What an interrupted transfer may leave, if anything.
testing::AssertionResult HoldsPrefix(const Folder& folder, const char* name,
                                     const std::string& of) {
  // A missing file counts as the empty prefix, since a transfer may fail before it creates its
  // target.
  const std::string part = folder.Exists(name) ? folder.Read(name) : "";
  // When the part is longer than the whole, substr stops at the end of the whole, so the sizes
  // differ and the check fails.
  return SameBytes(part, of.substr(0, part.size()));
}

class Transfers : public FileTest {};
INSTANTIATE_ON(Transfers, "openssh", "dropbear", "asyncssh");

// The sizes fall, so that each transfer must also shorten its target.
TEST_P(Transfers, RoundTripsAreIdenticalAtEverySize) {
  const std::string name = "größe 日本.bin";
  // The sizes lie around the request lengths that the relay tests below show: 32'768 for a WRITE
  // and 32'732 for a READ. So 65'464 is just two READs, 32'733 is one READ and a byte, and 32'769
  // is one WRITE and a byte.
  for (const size_t size : {9'000'001, 65'536, 65'464, 32'769, 32'768, 32'733, 32'732, 1, 0}) {
    SCOPED_TRACE(size);
    const std::string bytes = RandomBytes(size, size);
    EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), name), SFTP_OK);
    EXPECT_TRUE(remote.Holds(name, bytes));
    ExpectProgressUpTo(client, size);
    EXPECT_EQ(Run(Sftp_GetFile, local.Local(name), name), SFTP_OK);
    EXPECT_TRUE(local.Holds(name, bytes));
    ExpectProgressUpTo(client, size);
  }
  // This is the trace of the last run only, the download of the empty file. Even with nothing to
  // move, one Progress comes between the two state changes.
  EXPECT_EQ(client.Trace(), "State(4) Progress State(3) Done(0)");
}

// What was appended after the STAT arrives too.
TEST_P(Transfers, ADownloadFollowsAFileThatGrows) {
  const std::string bytes = RandomBytes(100'000);
  const std::string more = RandomBytes(200'000, 2);
  remote.Write("file", bytes);
  GrowAtFirstProgress(client, remote, more);
  // The STAT gave 100'000 bytes, but the copy must hold 300'000. A download that took the size
  // from the STAT as the end would fail here.
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes + more));
}

TEST_P(Transfers, SurviveCompression) {
  // SSH agrees on compression while it exchanges keys, so the setting needs a new connection to
  // take effect.
  Sftp_Disconnect(client);
  ASSERT_EQ(Sftp_SetCompression(client, 6), SFTP_OK);
  Connect(server);
  // Random bytes hardly shrink and a run of one letter shrinks a lot, so one file takes the
  // compressor through both extremes.
  const std::string bytes = RandomBytes(500'000) + std::string(kManyRequests, 'z');
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes));
}

TEST_P(Transfers, ADirectoryAsTargetGetsTheSourcesName) {
  remote.MakeDir("up");
  local.MakeDir("down");
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("a.txt", "first"), "up"), SFTP_OK);
  // The target folder is given once without and once with a trailing slash, and both must lead
  // into it.
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("b", "second"), "up/"), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre("up/", "up/a.txt", "up/b"));
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("down"), "up/a.txt"), SFTP_OK);
  EXPECT_TRUE(local.Holds("down/a.txt", "first"));
  // The path that is reported includes the name taken from the server, joined with a backslash on
  // each platform.
  EXPECT_EQ(client.Text(Sftp_GetLocalPath), local.Local("down") + "\\a.txt");
}

TEST_P(Transfers, ResumeContinuesOnlyWhatCanBeAPrefix) {
  const std::string bytes = RandomBytes(100'000);
  const std::string kept(40'000, 'k');
  const std::string whole(bytes.size(), 'w');
  // An empty target gets everything. One of 40'000 bytes keeps them and gets the other 60'000; its
  // k's differ from the source, which shows that the start is not sent again. One of equal size
  // counts as complete and stays as it is. One that is a byte longer cannot be a prefix and is
  // replaced.
  const std::pair<std::string, std::string> targetsBeforeAndAfter[] = {
      {"", bytes}, {kept, kept + bytes.substr(kept.size())}, {whole, whole}, {whole + "+", bytes}};
  const std::string source = local.Write("up", bytes);
  remote.Write("down", bytes);
  Sftp_SetResume(client, 1);
  for (const auto& [before, after] : targetsBeforeAndAfter) {
    SCOPED_TRACE(before.size());
    EXPECT_EQ(Run(Sftp_GetFile, local.Write("down", before), "down"), SFTP_OK);
    EXPECT_TRUE(local.Holds("down", after));
    // The upload names only the folder, so the size to resume from must be that of "folder/up",
    // the path after the source's name has been added.
    remote.Write("folder/up", before);
    EXPECT_EQ(Run(Sftp_PutFile, source, "folder"), SFTP_OK);
    EXPECT_TRUE(remote.Holds("folder/up", after));
  }
}

TEST_P(Transfers, AnAbortLeavesAPrefixThatResumeCompletes) {
  const std::string bytes = RandomBytes(kManyRequests);
  // The target is the folder that the method writes to: the remote one for an upload, the local
  // one for a download. Both sides call the file "file", so one remote path and one check serve
  // for both.
  const auto abortAndResume = [&](auto method, const std::string& localPath, const Folder& target) {
    client.on.Progress = [&](uint64_t position, uint64_t) {
      if (position > 200'000) Sftp_Abort(client);
    };
    EXPECT_EQ(Run(method, localPath, "file"), SFTP_ERR_ABORTED);
    EXPECT_EQ(DoneText(), "Current method was aborted.");
    EXPECT_TRUE(HoldsPrefix(target, "file", bytes));
    EXPECT_LT(target.Read("file").size(), bytes.size());
    // The resumed transfer passes 200'000 as well, so with this event still in place it would be
    // aborted too.
    client.on.Progress = nullptr;
    // Resume stays on for the second use of this lambda. That changes nothing there, because the
    // local "file" does not exist yet when the download begins.
    Sftp_SetResume(client, 1);
    EXPECT_EQ(Run(method, localPath, "file"), SFTP_OK);
    EXPECT_TRUE(target.Holds("file", bytes));
  };
  abortAndResume(Sftp_PutFile, local.Write("source", bytes), remote);
  abortAndResume(Sftp_GetFile, local.Local("file"), local);
}

// Lines of three bytes meet the boundaries between requests at each of their positions.
TEST_P(Transfers, TextModeConvertsLineEndsAcrossRequestsAndOnResume) {
  // A carriage return with no line feed after it must stay as it is. The one at the very end has
  // no next byte to decide by, so it must not be held back and lost.
  const std::string crLf = Repeated("a\r\n", 70'000) + "lone\rend\r";
  const std::string lf = Repeated("a\n", 70'000) + "lone\rend\r";
  Sftp_SetTransferMode(client, SFTP_TRANSFER_TEXT);
  Sftp_SetResume(client, 1);
  // The kept 1000 bytes are 500 lines here but 1500 bytes of the source, so an upload that skipped
  // as many source bytes as the target holds would go wrong.
  remote.Write("lf", lf.substr(0, 1000));
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", crLf), "lf"), SFTP_OK);
  EXPECT_TRUE(remote.Holds("lf", lf));
  remote.Write("crlf", crLf);
  for (const char* name : {"lf", "crlf"}) {
    // The local 1000 bytes are 333 lines of three and one "a", so the resume starts in the middle
    // of a line. In the remote "lf" that point is byte 667, in "crlf" it is byte 1000. Line ends
    // that are already CR LF must not gain a second CR.
    EXPECT_EQ(Run(Sftp_GetFile, local.Write(name, crLf.substr(0, 1000)), name), SFTP_OK);
    EXPECT_TRUE(local.Holds(name, crLf));
  }
}

TEST_P(Transfers, WrongPathsFailAndTouchNothing) {
  const std::string file = local.Write("file", "precious");
  remote.Write("folder/file", "remote");
  EXPECT_EQ(AtOnce(Sftp_GetFile, "", "folder/file"), SFTP_ERR_LOCAL_PATH);
  EXPECT_EQ(AtOnce(Sftp_GetFile, "bare name", "folder/file"), SFTP_ERR_LOCAL_PATH);
  EXPECT_EQ(AtOnce(Sftp_GetFile, local.Local("no/file"), "folder/file"), SFTP_ERR_LOCAL_PATH);
  EXPECT_EQ(AtOnce(Sftp_PutFile, "", "new"), SFTP_ERR_LOCAL_PATH);
  EXPECT_EQ(AtOnce(Sftp_PutFile, local.Local("missing"), "new"), SFTP_ERR_LOCAL_MISSING);
  // A folder as the source is reported like a file that is missing.
  EXPECT_EQ(AtOnce(Sftp_PutFile, local.Local(), "new"), SFTP_ERR_LOCAL_MISSING);
  EXPECT_EQ(AtOnce(Sftp_GetFile, file, ""), SFTP_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(AtOnce(Sftp_PutFile, file, ""), SFTP_ERR_INVALID_ARGUMENT);
  // The two calls just above failed with an invalid argument, yet the last error is still that of
  // the call before them. So a refused argument does not replace it.
  EXPECT_EQ(client.Get(Sftp_GetLastError), SFTP_ERR_LOCAL_MISSING);

  EXPECT_EQ(Run(Sftp_GetFile, file, "folder"), SFTP_ERR_IS_DIRECTORY);
  EXPECT_EQ(Run(Sftp_PutFile, file, "no/file"), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_GetFile, file, "missing"), SFTP_ERR_SERVER);
  EXPECT_EQ(DoneText(), "Server returned an error: No such file or folder");
  EXPECT_EQ(client.Get(Sftp_GetServerErrorCode), SFTP_STATUS_NO_SUCH_FILE);
  EXPECT_EQ(client.Text(Sftp_GetServerErrorText), "No such file or folder");
  // The failed downloads must not have emptied the local file, so it may not be opened for writing
  // before the server has granted the remote one.
  EXPECT_TRUE(local.Holds("file", "precious"));
  EXPECT_THAT(remote.List(), ElementsAre("folder/", "folder/file"));
  ExpectCleanSession();
}

// The server names the file, so that name must mean just that file here: under Windows these would
// be a device, another file without its trailing dot or blank, or a stream, and a backslash is a
// separator locally on both systems. Linux takes the others as they are. The names are made on the
// server's side, since a program under Wine cannot make them.
TEST_P(Transfers, AFolderAsTargetTakesOnlyAPlainNameFromTheServer) {
  const Lines kNames = {"NUL", "aux.txt", "x.", "y ", "..\\pwned", "C:ads"};
  // Each file holds its own name, so the content of a copy shows which remote file it came from.
  // The single quotes keep the shell from touching the backslash and the blank.
  for (const std::string& name : kNames) remote.Shell("printf %s '" + name + "' >'" + name + "'");
  // These are the files that a careless reading of the names would overwrite: "x" and "y" once
  // Windows drops the dot or the blank, and "pwned" when only the part after the backslash is
  // used.
  Lines kept = {"pwned", "x", "y"};
  for (const std::string& name : kept) local.Write("down/" + name, "precious");
  const std::string folder = local.Local("down");
  const std::vector<std::function<uint32_t(SftpHandle, const char*)>> downloads = {
      [&](auto h, auto name) { return Sftp_GetFile(h, folder.c_str(), name); },
      [&](auto h, auto name) { return Sftp_GetFileAt(h, folder.c_str(), name, 0, SFTP_TO_END); },
      [&](auto h, auto name) {
        // Where the name is accepted, the earlier passes have left a complete copy, so this resume
        // has nothing to add and must keep it. The option is switched off again because the
        // session is shared by all downloads.
        Sftp_SetResume(h, 1);
        const uint32_t result = Sftp_GetFile(h, folder.c_str(), name);
        Sftp_SetResume(h, 0);
        return result;
      },
  };
  Lines landed = kept;
  for (const auto& download : downloads) {
    for (const std::string& name : kNames) {
      SCOPED_TRACE(testing::Message() << "download " << &download - &downloads[0] << ", " << name);
      if (kWindows || name.find('\\') != name.npos) {
        EXPECT_EQ(AtOnce(download, name), SFTP_ERR_LOCAL_PATH);
        continue;
      }
      EXPECT_EQ(Run(download, name), SFTP_OK);
      EXPECT_TRUE(local.Holds("down/" + name, name));
      // The later passes write to the same files, so adding the names again would put duplicates
      // into the expected listing.
      if (&download == &downloads[0]) landed.push_back(name);
    }
  }
  for (const std::string& name : kept) EXPECT_TRUE(local.Holds("down/" + name, "precious"));
  // Strings compare byte by byte, which is also the order of sort under LC_ALL=C. Another locale
  // could order the two listings differently.
  std::ranges::sort(landed);
  std::string listing;
  for (const std::string& name : landed) listing += name + '\n';
  EXPECT_EQ(local.Shell("ls -A down | LC_ALL=C sort"), listing);
  ExpectCleanSession();
}

class TransferOptions : public FileTest {};
INSTANTIATE_ON(TransferOptions, "openssh");

TEST_P(TransferOptions, ReExchangesInMidTransferLoseNothing) {
  const std::string bytes = RandomBytes(2 * kManyRequests);
  const Peer openssh("openssh", {{"config", "RekeyLimit 256K"}});
  const Peer asyncssh("asyncssh", {{"rekey_bytes", "2000"}});
  for (const Peer* rekeying : {&openssh, &asyncssh}) {
    Connect(*rekeying);
    EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_OK);
    // The count covers this run alone, after the connection was made, so it shows that keys were
    // exchanged again during the transfer. Without it the test could pass on a server that did not
    // ask for that.
    EXPECT_GE(client.Count("HostFingerprint"), 1u);
    // Both rounds move the same bytes, so the copy is emptied first. Otherwise the second round
    // could pass on what the first one left.
    EXPECT_EQ(Run(Sftp_GetFile, local.Write("copy", ""), "file"), SFTP_OK);
    EXPECT_GE(client.Count("HostFingerprint"), 1u);
    EXPECT_TRUE(local.Holds("copy", bytes));
  }
}

TEST_P(TransferOptions, AnyBufferSizeMovesTheWholeFile) {
  for (const uint32_t size : {1, 36, 37, 1000, 4'000'000}) {
    SCOPED_TRACE(size);
    // Five times the size and three bytes more leaves an uneven rest: 183 bytes for 36, 5003 for
    // 1000. The cap keeps the largest size from making a needlessly big file.
    const std::string bytes = RandomBytes(std::min<size_t>(size * 5 + 3, kManyRequests), size);
    ASSERT_EQ(Sftp_SetBufferSize(client, size), SFTP_OK);
    Connect(server);
    EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_OK);
    EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
    EXPECT_TRUE(local.Holds("copy", bytes));
  }
}

TEST_P(TransferOptions, TheRateLimitHoldsInBothDirections) {
  constexpr int kRate = 100'000;
  // This is one and a half seconds' worth, 150'000 bytes at 100'000 a second, so a limited
  // transfer must last at least the one full second that is checked below.
  const std::string bytes = RandomBytes(kRate * 3 / 2);
  Sftp_SetMaxTransferRate(client, kRate);
  for (const auto method : {Sftp_PutFile, Sftp_GetFile}) {
    // The upload has to come first, since it makes the remote file that the download then reads.
    // For the download the local file is emptied, so the final check sees only what has arrived.
    EXPECT_EQ(Run(method, local.Write("file", method == Sftp_PutFile ? bytes : ""), "file"), 0u);
    EXPECT_GE(client.Get(Sftp_GetTransferTime), 1u);
    EXPECT_THAT(client.Get(Sftp_GetTransferRate),
                testing::AllOf(testing::Gt(0u), testing::Lt(kRate * 1.5)));
  }
  EXPECT_TRUE(local.Holds("file", bytes));
}

TEST_P(TransferOptions, ProgressMayPumpMessages) {
  const std::string bytes = RandomBytes(kManyRequests);
  int depth = 0, deepest = 0;
  client.on.Progress = [&](uint64_t, uint64_t) {
    // Pumping inside the event can deliver another Progress before this one has returned, and
    // depth counts those that are open at once.
    deepest = std::max(deepest, ++depth);
    PumpFor(std::chrono::milliseconds(1));
    --depth;
  };
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes));
  // One nested event is accepted. A deeper nest would mean that the stack grows with the number of
  // messages that arrive.
  EXPECT_LE(deepest, 2);
}

class RelayedTransfers : public FileTest {};
INSTANTIATE_ON(RelayedTransfers, "relay");

TEST_P(RelayedTransfers, SendTheExpectedRequests) {
  remote.MakeDir("d");
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("file", RandomBytes(100'000)), "d/f"), SFTP_OK);
  // The target does not exist, so its folder is asked for next. The 100'000 bytes make three full
  // WRITEs, 98'304 bytes, and a last one of 1'696.
  EXPECT_THAT(Requests(),
              ElementsAre("STAT d/f", "STAT d/", "OPEN d/f 26", "HANDLE", "WRITE 0 32768",
                          "WRITE 32768 32768", "WRITE 65536 32768", "WRITE 98304 1696", "CLOSE"));
  Numbers positions;
  for (const Event& event : client.Events("Progress")) positions.push_back(event.numbers[0]);
  // The first event comes at position 0, before any data, and then one follows for each WRITE.
  EXPECT_EQ(positions, Numbers({0, 32'768, 65'536, 98'304, 100'000}));

  SetRules("");
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "d/f"), SFTP_OK);
  Lines first = Requests();
  // Only the start of the list is compared here; the next test counts the READs. If there were
  // fewer than six lines, resize would add empty ones and the match would fail.
  first.resize(6);
  EXPECT_THAT(first, ElementsAre("STAT d/f", "OPEN d/f 1", "HANDLE", "READ 0 32732",
                                 "READ 32732 32732", "READ 65464 32732"));
  ExpectCleanSession();
}

// Beyond the size that STAT gave, one READ finds the end.
TEST_P(RelayedTransfers, ReadsStopAtTheKnownSize) {
  for (const size_t size : {0, 1, 32'732, 1'000'000, 20 << 20}) {
    SCOPED_TRACE(size);
    remote.Write("file", RandomBytes(size));
    SetRules("");
    EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
    const Lines reads = Requests("READ");
    // The division rounds up and the 1 is the READ that finds the end. An empty file takes just
    // that one, a file of 32'732 bytes takes 2, and 1'000'000 bytes take 31 + 1.
    EXPECT_EQ(reads.size(), (size + 32'731) / 32'732 + 1);
    EXPECT_EQ(reads.back(), "READ " + std::to_string(size) + " 32732");
    // RandomBytes gives the same bytes for the same arguments, so the expected content can be made
    // anew.
    EXPECT_TRUE(local.Holds("copy", RandomBytes(size)));
  }
}

// A file that has grown since its STAT is read on with a window that starts at one READ again and
// doubles. Every reply is held until the client falls silent, so the READs between two releases
// are all that it has in flight.
TEST_P(RelayedTransfers, BeyondTheKnownSizeTheWindowStartsAtOneAndWidens) {
  const std::string bytes = RandomBytes(100'000);
  const std::string more = RandomBytes(2'000'000, 2);
  remote.Write("file", bytes);
  GrowAtFirstProgress(client, remote, more);
  SetRules("READ * hold");
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes + more));

  Numbers inFlight = {0};  // Beyond the size that the STAT gave, between two releases.
  // The prefix "RE" picks both READ and RELEASE lines, in the order in which the relay saw them.
  for (const std::string& line : Requests("RE")) {
    if (line == "RELEASE") {
      // A release closes a group only if the group has counted something. So the releases within
      // the known size leave no zeros in front, and the first entry is the first window beyond it.
      if (inFlight.back() != 0) inFlight.push_back(0);
    } else if (line.starts_with("READ ")) {
      // The comparison adds 1 or 0. The READ at 98'196 runs past the known 100'000 bytes but
      // starts within them, so it is not counted; the one at 130'928 would be.
      inFlight.back() += std::stoull(line.substr(5)) >= bytes.size();
    }
  }
  ASSERT_GE(inFlight.size(), 2u);
  EXPECT_EQ(inFlight.front(), 1u);
  EXPECT_GE(std::ranges::max(inFlight), 4u) << testing::PrintToString(inFlight);
}

TEST_P(RelayedTransfers, OddButLegalRepliesGiveTheRightBytes) {
  const std::string bytes = RandomBytes(700'000);
  const std::string source = local.Write("source", bytes);
  // None of these replies breaks the protocol. Data may come in pieces or out of order, and
  // attributes may lack the size or the file type. The size is sent as two halves, here 0 and 10,
  // so one STAT claims 10 bytes for a file that has 700'000.
  const std::string cases[] = {
      "READ * short 10000",
      "READ 4 short 1",
      "READ * hold\nWRITE * hold",
      "READ * short 20001\nREAD 2-40 hold",
      "READ * twice\nWRITE * twice\nCLOSE * twice",
      "STAT * " + Reply(kAttrs, Uint32(0)),
      "STAT * " + Reply(kAttrs, Uint32(kSize) + Uint32(0) + Uint32(10)),
      "STAT * " + Reply(kAttrs, Uint32(kPermissions) + Uint32(0644)),
  };
  for (const std::string& rules : cases) {
    SCOPED_TRACE(rules);
    SetRules(rules);
    remote.Write("file", "");
    EXPECT_EQ(Run(Sftp_PutFile, source, "file"), SFTP_OK);
    // Only the upload is checked, because its total comes from the local file. A download's total
    // rests on the STAT, which some of these rules falsify.
    ExpectProgressUpTo(client, bytes.size());
    EXPECT_EQ(Run(Sftp_GetFile, local.Write("copy", ""), "file"), SFTP_OK);
    EXPECT_TRUE(local.Holds("copy", bytes));
    ExpectCleanSession();
  }
}

TEST_P(RelayedTransfers, AMissingReplyStopsTheReadsAtTheWindow) {
  const std::string bytes = RandomBytes(kManyRequests);
  remote.Write("file", bytes);
  Sftp_SetMaxLookAhead(client, 8);
  SetRules("READ 10 hold");
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes));
  const Lines lines = Requests("RE");
  // The index of the first RELEASE is the number of READs sent before it. Nine were answered, and
  // the window of 8 starts with the tenth, which is held, so at most 17 may go out.
  EXPECT_LE(std::ranges::find(lines, "RELEASE") - lines.begin(), 9 + 8);
}

struct Fault {
  std::string rules;
  uint32_t code;
  std::string text = {};  // Not checked when empty.
};

class TransferFaults : public FileTest {
 protected:
  // The transfer fails as stated, leaves a sound session and a true prefix, and can be resumed.
  void Expect(const Fault& fault, decltype(Sftp_GetFile) method, const Folder& target) {
    // A rule can contain a whole reply, such as one with a handle of 257 letters, so the trace is
    // cut short.
    SCOPED_TRACE(fault.rules.substr(0, 80));
    target.Write("file", "");
    SetRules(fault.rules);
    // The previous fault has left resume switched on, and this first attempt must start from
    // nothing.
    Sftp_SetResume(client, 0);
    EXPECT_EQ(Run(method, local.Local("file"), "file"), fault.code);
    EXPECT_TRUE(fault.text.empty() || DoneText() == fault.text) << DoneText();
    // A cut connection needs a new one before the resume. After any other fault the same session
    // must still be usable, with no late reply left to confuse the next call.
    if (fault.code == SFTP_ERR_DISCONNECTED) {
      Connect(server);
    } else {
      ExpectCleanSession();
    }
    // Resume goes by the size of the target and does not compare its content. A gap or a wrong
    // byte left behind here would therefore end up in the finished file.
    EXPECT_TRUE(HoldsPrefix(target, "file", bytes));
    // With the rules still in force, the resumed transfer could meet the same fault again.
    SetRules("");
    Sftp_SetResume(client, 1);
    EXPECT_EQ(Run(method, local.Local("file"), "file"), SFTP_OK);
    EXPECT_TRUE(target.Holds("file", bytes));
  }

  // A million bytes take 31 WRITEs, or 31 READs up to the known size, so the ninth or twelfth
  // request that the rules name does occur and data has gone before it.
  const std::string bytes = RandomBytes(1'000'000);
};
INSTANTIATE_ON(TransferFaults, "relay");

TEST_P(TransferFaults, AFailedDownloadCanBeResumed) {
  remote.Write("file", bytes);
  // Status 0 means success, which is no answer to OPEN or READ, as these must return a handle or
  // data. A handle may have at most 256 bytes, so the one with 257 is refused.
  const Fault faults[] = {
      {"STAT 1 " + Reply(kData, String("")), SFTP_ERR_INVALID_REPLY,
       "Server returned invalid response to FXP_ATTRS"},
      {"STAT 1 truncate 6", SFTP_ERR_INVALID_REPLY},
      {"OPEN 1 status 3", SFTP_ERR_SERVER, "Server returned an error: Permission denied"},
      {"OPEN 1 status 0", SFTP_ERR_INVALID_REPLY},
      {"OPEN 1 truncate -1", SFTP_ERR_INVALID_REPLY},
      {"OPEN 1 " + Reply(kHandle, String(std::string(257, 'h'))), SFTP_ERR_INVALID_REPLY},
      {"READ 9 status 4", SFTP_ERR_SERVER, "Server returned an error: General failure"},
      {"READ 9 status 4\nREAD * hold", SFTP_ERR_SERVER},
      {"READ 9 status 0", SFTP_ERR_INVALID_REPLY},
      {"READ 9 overlong", SFTP_ERR_INVALID_REPLY},
      {"READ 9 truncate -1", SFTP_ERR_INVALID_REPLY},
      {"READ 9 " + Reply(kStatus, ""), SFTP_ERR_INVALID_REPLY},
      {"READ 9 " + Reply(kAttrs, Uint32(0)), SFTP_ERR_INVALID_REPLY,
       "Server returned invalid response to FXP_READ"},
      {"READ 9- " + Reply(kData, String("")), SFTP_ERR_INVALID_REPLY},
      {"READ 9 hold\nREAD 12 cut", SFTP_ERR_DISCONNECTED},
  };
  for (const Fault& fault : faults) Expect(fault, Sftp_GetFile, local);
}

TEST_P(TransferFaults, AFailedUploadCanBeResumed) {
  local.Write("file", bytes);
  // Status 2 on the first STAT says that the target is missing, which makes the client ask for its
  // folder. The second reply is then no attributes at all, or those of a plain file, and neither
  // gives a folder to write into.
  const Fault faults[] = {
      {"STAT 1 " + Reply(kData, String("")), SFTP_ERR_INVALID_REPLY},
      {"STAT 1 status 2\nSTAT 2 " + Reply(kData, String("")), SFTP_ERR_REMOTE_PATH},
      {"STAT 1 status 2\nSTAT 2 " + Reply(kAttrs, Uint32(kPermissions) + Uint32(kFile)),
       SFTP_ERR_REMOTE_PATH, "Server cannot write to a given path."},
      {"STAT * status 3", SFTP_ERR_SERVER, "Server returned an error: Permission denied"},
      {"OPEN 1 " + Reply(kAttrs, Uint32(0)), SFTP_ERR_INVALID_REPLY,
       "Server returned invalid response to FXP_OPEN"},
      {"WRITE 5- status 4", SFTP_ERR_SERVER, "Server returned an error."},
      {"WRITE 5 status 4", SFTP_ERR_SERVER},
      {"WRITE 5 status 4\nWRITE 9 status 4\nWRITE * hold", SFTP_ERR_SERVER},
      {"WRITE 5 truncate 3", SFTP_ERR_INVALID_REPLY},
      {"WRITE 5 " + Reply(kData, String("")), SFTP_ERR_INVALID_REPLY,
       "Server returned invalid response to FXP_WRITE"},
      {"CLOSE 1 status 4", SFTP_ERR_SERVER},
      {"CLOSE 1 " + Reply(kData, String("")), SFTP_ERR_INVALID_REPLY,
       "Server returned invalid response to FXP_CLOSE"},
      {"WRITE 9 cut", SFTP_ERR_DISCONNECTED},
  };
  for (const Fault& fault : faults) Expect(fault, Sftp_PutFile, remote);
}

TEST_P(TransferFaults, ResumeStartsOverWhenTheTargetsSizeIsUnknown) {
  remote.Write("file", bytes + "older and longer");
  SetRules("STAT * " + Reply(kAttrs, Uint32(0)));
  Sftp_SetResume(client, 1);
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("file", bytes), "file"), SFTP_OK);
  EXPECT_TRUE(remote.Holds("file", bytes));
  // Here the local size is known but the remote one is not, so nothing shows whether the target
  // can be a prefix. It is written anew, and the longer tail must be gone.
  EXPECT_EQ(Run(Sftp_GetFile, local.Write("file", bytes + "older and longer"), "file"), SFTP_OK);
  EXPECT_TRUE(local.Holds("file", bytes));
}

TEST_P(TransferFaults, AnAbortBeforeTheOpenLeavesTheTarget) {
  const std::string file = local.Write("file", "local");
  remote.Write("file", "remote");
  // The state changes before the first request, so this abort comes ahead of the OPEN, which would
  // have emptied the target.
  client.on.StateChange = [&](uint32_t) { Sftp_Abort(client); };
  EXPECT_EQ(Run(Sftp_PutFile, file, "file"), SFTP_ERR_ABORTED);
  EXPECT_EQ(Run(Sftp_GetFile, file, "file"), SFTP_ERR_ABORTED);
  EXPECT_TRUE(local.Holds("file", "local"));
  EXPECT_TRUE(remote.Holds("file", "remote"));
  EXPECT_THAT(Requests("OPEN"), IsEmpty());
}

TEST_P(TransferFaults, LocalFailuresAreReported) {
  remote.Write("file", bytes);
  // Under Linux this device opens normally and refuses each write as if the disk were full, so the
  // failure comes from writing and not from opening.
  EXPECT_EQ(Run(Sftp_GetFile, NativePath("/dev/full"), "file"), SFTP_ERR_LOCAL_WRITE);
  // The folder that holds the link exists, so the path passes the early check. Only opening it
  // fails, because the link points into a folder that does not exist.
  local.Shell("ln -s no/where dangling");
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("dangling"), "file"), SFTP_ERR_LOCAL_OPEN);

  // The source is still there when the call looks for it, or the result would be
  // SFTP_ERR_LOCAL_MISSING. It is gone by the time it is opened.
  client.on.StateChange = [&](uint32_t) { local.Shell("rm -f source"); };
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_ERR_LOCAL_OPEN);
  // The remote file keeps its content, so the local source must be opened before the remote target
  // is emptied.
  EXPECT_TRUE(remote.Holds("file", bytes));
  client.on.StateChange = nullptr;

  // The source shrinks from 1'000'000 to 100'000 bytes while it is being sent, so a later read
  // finds less than the size taken at the start. Repeating the command at each event changes
  // nothing more.
  client.on.Progress = [&](uint64_t, uint64_t) { local.Shell("truncate -s 100000 source"); };
  EXPECT_EQ(Run(Sftp_PutFile, local.Write("source", bytes), "file"), SFTP_ERR_LOCAL_READ);
  ExpectCleanSession();
}

}  // namespace
}  // namespace kestorin::test
