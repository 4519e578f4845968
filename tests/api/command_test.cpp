// Commands, listings and attributes, and the rules that every operation shares.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace relay;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::UnorderedElementsAre;

// Text after the last CRLF is dropped, so "a\r\nb" gives just "a" and an empty text gives no
// lines. Tests that compare whole listings thereby also prove that the last line is terminated.
Lines LinesOf(const std::string& text) {
  Lines lines;
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != text.npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Puts the batches of one listing back together in the order they came. The events passed in must
// carry at least one text.
std::string Joined(const std::vector<Event>& events) {
  std::string text;
  for (const Event& event : events) text += event.texts[0];
  return text;
}

// Reads the ListItems events as one run of packed records, so it doesn't matter how many records
// an event holds. The total length must be a whole multiple of the record size. Records with equal
// names collapse into one, so the map's size counts distinct names.
std::map<std::string, SftpItemRecord> Records(const Client& client) {
  const std::string bytes = Joined(client.Events("ListItems"));
  std::map<std::string, SftpItemRecord> records;
  for (size_t at = 0; at < bytes.size(); at += sizeof(SftpItemRecord)) {
    SftpItemRecord record;
    // Copied instead of cast, because bytes inside a string need not be aligned for the record
    // type.
    std::memcpy(&record, &bytes[at], sizeof record);
    records[record.name] = record;
  }
  return records;
}

// These tests run against three real SSH servers, so they can expect just what all three agree on.
class Commands : public FileTest {};
INSTANTIATE_ON(Commands, "openssh", "dropbear", "asyncssh");

// The steps build on each other: each call relies on what the ones before it left on the server.
TEST_P(Commands, MakeRenameResolveAndRemove) {
  EXPECT_EQ(Run(Sftp_MakeDir, "größe"), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(6) State(3) Done(0)");
  // The folder exists by now. SFTP version 3 has no status of its own for that, so the server can
  // say no more than "failure".
  EXPECT_EQ(Run(Sftp_MakeDir, "größe"), SFTP_ERR_SERVER);
  EXPECT_EQ(client.Get(Sftp_GetServerErrorCode), SFTP_STATUS_FAILURE);
  remote.Write("alt ä", "text");
  // The new name comes first and the old one second: "alt ä" is gone afterwards and "größe/日本" is
  // there.
  EXPECT_EQ(Run(Sftp_Rename, "größe/日本", "alt ä"), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre("größe/", "größe/日本"));

  EXPECT_EQ(Run(Sftp_RealPath, "größe/../größe"), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(6) State(3) ListItem Done(0)");
  // The getter gives the path as UTF-8, while the event carries the same path in the ANSI code
  // page. On a system whose ANSI is not UTF-8 the two differ in bytes.
  EXPECT_EQ(ListItem(), remote.Remote("größe"));
  EXPECT_EQ(client.Last("ListItem").texts[0], Ansi(remote.Remote("größe")));

  // Refused because the folder still holds "日本". Once that file is deleted, the same call succeeds
  // below.
  EXPECT_EQ(Run(Sftp_RemoveDir, "größe"), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_DeleteFile, "größe/日本"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_DeleteFile, "größe/日本"), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_RemoveDir, "größe"), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre());

  // An empty path is turned down as an invalid argument before any operation starts, so it never
  // reaches the server, where it could stand for the login folder.
  for (const auto method : {Sftp_MakeDir, Sftp_RemoveDir, Sftp_DeleteFile, Sftp_RealPath,
                            Sftp_ListNames, Sftp_ListDir, Sftp_ListAttributes}) {
    EXPECT_EQ(AtOnce(method, ""), SFTP_ERR_INVALID_ARGUMENT);
  }
}

TEST_P(Commands, ListInThreeForms) {
  // A sparse file of 5 GiB takes next to no disk space, yet its size needs more than 32 bits. The
  // link points to a folder to show whether listings follow links.
  remote.Shell("mkdir -p ä/folder; cd ä; truncate -s 5G 'größe und Gewicht'; ln -s folder link");
  EXPECT_EQ(Run(Sftp_ListNames, "ä"), SFTP_OK);
  // Folders get a trailing slash. The link has none although it leads to a folder, so it is shown
  // as itself. The order is left open because the server chooses it.
  EXPECT_THAT(LinesOf(ListItem()),
              UnorderedElementsAre("./", "../", "folder/", "größe und Gewicht", "link"));
  EXPECT_EQ(Joined(client.Events("ListItem")), Ansi(ListItem()));

  EXPECT_EQ(Run(Sftp_ListDir, "ä"), SFTP_OK);
  const std::string longLines = ListItem();
  // The size in the long line is 5 * 2^30 = 5368709120.
  EXPECT_THAT(LinesOf(longLines), Contains(MatchesRegex("-rw.* 5368709120 .*größe und Gewicht")));
  EXPECT_EQ(Joined(client.Events("ListItem")), Ansi(longLines));
  // ListDir reports through ListItem alone, and ListAttributes below through ListItems alone. Both
  // leave the same long lines in the ListItem text.
  EXPECT_EQ(client.Count("ListItems"), 0u);

  EXPECT_EQ(Run(Sftp_ListAttributes, "ä"), SFTP_OK);
  EXPECT_EQ(ListItem(), longLines);
  EXPECT_EQ(client.Count("ListItem"), 0u);
  const auto records = Records(client);
  EXPECT_EQ(records.at("folder").attributes, SFTP_RECORD_DIRECTORY);
  // The link flag stands by itself, without the directory flag of the folder behind the link.
  EXPECT_EQ(records.at("link").attributes, SFTP_RECORD_LINK);
  const SftpItemRecord& file = records.at("größe und Gewicht");
  EXPECT_EQ(file.attributes, 0u);
  // 5 GiB is 0x1'4000'0000, so sizeHigh must be 1 and sizeLow 0x4000'0000. Either half alone would
  // give a wrong size.
  EXPECT_EQ(uint64_t{file.sizeHigh} << 32 | file.sizeLow, uint64_t{5} << 30);
  // The short name is cut by bytes, not characters: "ö" and "ß" take two bytes each in UTF-8, so
  // these 11 characters fill 13 bytes.
  EXPECT_STREQ(file.shortName, "größe und G");

  EXPECT_EQ(Run(Sftp_ListDir, "missing"), SFTP_ERR_SERVER);
}

TEST_P(Commands, ALongListingComesInBatchesAndCanBeAborted) {
  // The braces need a shell that expands them. One that does not would create a single file, and
  // the count at the end would fail.
  remote.Shell("touch {1..500}");
  // Aborting in the first batch must keep the second from being reported, hence the count of
  // exactly one below.
  client.on.ListItem = [&](const char*) { Sftp_Abort(client); };
  EXPECT_EQ(Run(Sftp_ListNames, "."), SFTP_ERR_ABORTED);
  EXPECT_EQ(client.Count("ListItem"), 1u);
  // Without this the second listing would abort itself as well. That it then succeeds shows that
  // an abort leaves the session usable.
  client.on.ListItem = nullptr;
  EXPECT_EQ(Run(Sftp_ListNames, "."), SFTP_OK);
  EXPECT_GT(client.Count("ListItem"), 1u);
  // The 500 files plus "./" and "../". A line lost or doubled where two batches meet would change
  // the sum.
  EXPECT_EQ(LinesOf(ListItem()).size(), 502u);
}

TEST_P(Commands, AttributesAreSetAndRead) {
  remote.Shell("touch größe; ln -s größe link");
  // Makes the dates below independent of the time zone of the machine that runs the test.
  Sftp_SetTimezone(client, SFTP_TIMEZONE_UTC);
  // -1 leaves a number as it is and 0.0 leaves a date. The size, 4886718345, does not fit in 32
  // bits, so a truncated value would show up when it is read back.
  EXPECT_EQ(Run(Sftp_SetAttributes, "größe", 0x1'2345'6789, -1, -1, 0640, 0.0, 0.0), SFTP_OK);
  // Dates count days from 30 December 1899, with the time as a fraction: 36526.25 is 1 January
  // 2000, 06:00, and 36557.5 is 1 February 2000, 12:00. Size and mode are -1 here, so the values
  // of the call before must survive.
  EXPECT_EQ(Run(Sftp_SetAttributes, "größe", -1, -1, -1, -1, 36'526.25, 36'557.5), SFTP_OK);
  // The 1 follows the link, so the numbers are those of "größe": mode 0100640, a regular file,
  // which the text form shows in hex as 81A0.
  EXPECT_EQ(Run(Sftp_GetAttributes, "link", 1), SFTP_OK);
  EXPECT_EQ(client.Trace(), "State(6) Attributes State(3) Done(0)");
  const uint64_t uid = std::stoul(remote.Shell("id -u")), gid = std::stoul(remote.Shell("id -g"));
  EXPECT_THAT(client.Last("Attributes").numbers, ElementsAre(0x1'2345'6789, uid, gid, 0100640));
  EXPECT_THAT(client.Last("Attributes").dates, ElementsAre(36'526.25, 36'557.5));
  EXPECT_THAT(
      LinesOf(ListItem()),
      ElementsAre("Size 4886718345", "Uid " + std::to_string(uid), "Gid " + std::to_string(gid),
                  "Permissions 81A0", HasSubstr("CreationDate "), HasSubstr("ModifyDate "),
                  "CreationFull 20000101060000", "ModifyFull 20000201120000"));

  // A date not given stays as it is. Finding it out may fail as well.
  EXPECT_EQ(Run(Sftp_SetAttributes, "größe", -1, -1, -1, -1, 0.0, 36'600.5), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetAttributes, "größe", 1), SFTP_OK);
  EXPECT_THAT(client.Last("Attributes").dates, ElementsAre(36'526.25, 36'600.5));
  // Setting goes through the link too: the new date turns up on "größe", while the other date
  // keeps its value.
  EXPECT_EQ(Run(Sftp_SetAttributes, "link", -1, -1, -1, -1, 36'700.75, 0.0), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetAttributes, "größe", 1), SFTP_OK);
  EXPECT_THAT(client.Last("Attributes").dates, ElementsAre(36'700.75, 36'600.5));
  // With one date given, the other has to be read from the server first. It is that read that
  // fails here, so the result is the server's error and not SFTP_ERR_SET_ATTRIBUTES.
  EXPECT_EQ(Run(Sftp_SetAttributes, "missing", -1, -1, -1, -1, 36'700.75, 0.0), SFTP_ERR_SERVER);
  EXPECT_EQ(DoneText(), "Server returned an error: No such file or folder");

  // With 0 the link itself is described: A1FF is octal 120777, a symbolic link with all permission
  // bits set.
  EXPECT_EQ(Run(Sftp_GetAttributes, "link", 0), SFTP_OK);
  EXPECT_THAT(ListItem(), HasSubstr("Permissions A1FF\r\n"));
  EXPECT_EQ(Run(Sftp_GetAttributes, "missing", 1), SFTP_ERR_SERVER);
  // The failed call leaves no text of the earlier, successful one behind.
  EXPECT_EQ(ListItem(), "");
}

// Were each bad byte U+FFFD, two texts would name one file: keep\xFF.txt would delete this one.
// Every argument that the header calls UTF-8 is checked, local paths and the data's text too, and
// on Linux those it calls ANSI.
TEST_P(Commands, TextThatIsNotUtf8IsRefusedBeforeAnythingIsDone) {
  const Lines kMalformed = {
      "\xE9",       // ANSI: a lead byte with nothing after it
      "\x80",       // a stray continuation byte
      "\xE2\x82x",  // a sequence cut short
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xF0\x80\x80\xAF",  // overlong forms of "/"
      "\xED\xA0\x80",
      "\xED\xBF\xBF",  // surrogates
      "\xF4\x90\x80\x80",
      "\xF8\x88\x80\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  // These two names are the bait. A lenient decoder would turn "keep\xFF.txt" and "d\xFF" into
  // exactly them, and a wrongly accepted call would then change or delete them.
  remote.Write("keep\uFFFD.txt", "kept");
  remote.MakeDir("d\uFFFD");
  const std::string file = local.Write("file", "local");
  const std::string folder = local.Local();
  uint8_t data[] = {'d'};
  using Method = std::function<uint32_t(SftpHandle, const std::string&)>;
  // The pointer is valid only until the end of the full expression that built the string. Each
  // entry below therefore uses it inside the call itself and never stores it.
  const auto path = [](const std::string& text) { return text.c_str(); };
  // Each entry puts the bad bytes into one argument and keeps the others well-formed, so a refusal
  // can come from that argument alone. A new method with a UTF-8 argument needs an entry for each
  // such argument.
  const Method methods[] = {
      [&](auto h, auto& bad) { return Sftp_GetFile(h, path(local.Local("caf" + bad)), "f"); },
      [&](auto h, auto& bad) {
        return Sftp_GetFile(h, folder.c_str(), path("keep" + bad + ".txt"));
      },
      [&](auto h, auto& bad) { return Sftp_PutFile(h, path(local.Local("f" + bad)), "up"); },
      [&](auto h, auto& bad) { return Sftp_PutFile(h, file.c_str(), path("caf" + bad)); },
      [&](auto h, auto& bad) { return Sftp_GetData(h, path("keep" + bad + ".txt")); },
      [&](auto h, auto& bad) { return Sftp_PutData(h, path("text" + bad), "up"); },
      [&](auto h, auto& bad) { return Sftp_PutData(h, "text", path("caf" + bad)); },
      [&](auto h, auto& bad) { return Sftp_PutDataLen(h, data, 1, path("caf" + bad)); },
      [&](auto h, auto& bad) { return Sftp_MakeDir(h, path("caf" + bad)); },
      [&](auto h, auto& bad) { return Sftp_RemoveDir(h, path("d" + bad)); },
      [&](auto h, auto& bad) { return Sftp_DeleteFile(h, path("keep" + bad + ".txt")); },
      [&](auto h, auto& bad) { return Sftp_Rename(h, path("caf" + bad), "d\uFFFD"); },
      [&](auto h, auto& bad) { return Sftp_Rename(h, "new", path("keep" + bad + ".txt")); },
      [&](auto h, auto& bad) { return Sftp_RealPath(h, path("d" + bad)); },
      [&](auto h, auto& bad) { return Sftp_ListNames(h, path("d" + bad)); },
      [&](auto h, auto& bad) { return Sftp_ListDir(h, path("d" + bad)); },
      [&](auto h, auto& bad) { return Sftp_ListAttributes(h, path("d" + bad)); },
      [&](auto h, auto& bad) { return Sftp_GetAttributes(h, path("keep" + bad + ".txt"), 1); },
      [&](auto h, auto& bad) {
        // Size 0 would empty the file if the name were taken for the bait, and the check of its
        // content at the end would notice.
        return Sftp_SetAttributes(h, path("keep" + bad + ".txt"), 0, -1, -1, -1, 0, 0);
      },
      [&](auto h, auto& bad) {
        return Sftp_ExtendedCmd(h, path("x" + bad + "@example.com"), data, 1);
      },
  };
  // ANSI is UTF-8 on Linux, so there these are held to it too; Windows ANSI such as 1252 takes
  // every byte.
  uint8_t buffer[4];
  uint32_t room = sizeof buffer;
  // Kept apart from the table above because these checks apply only where the ANSI code page is
  // UTF-8.
  const Method ansiMethods[] = {
      [&](auto h, auto& bad) { return Sftp_AppendFile(h, path(local.Local("f" + bad)), "up"); },
      [&](auto h, auto& bad) { return Sftp_AppendFile(h, file.c_str(), path("caf" + bad)); },
      [&](auto h, auto& bad) {
        return Sftp_GetFileAt(h, path(local.Local("caf" + bad)), "f", 0, SFTP_TO_END);
      },
      [&](auto h, auto& bad) { return Sftp_PutFileAt(h, file.c_str(), path("caf" + bad), 0); },
      [&](auto h, auto& bad) { return Sftp_GetDataAt(h, path("keep" + bad + ".txt"), 0, 1); },
      [&](auto h, auto& bad) {
        return Sftp_GetDataToBuffer(h, path("keep" + bad + ".txt"), buffer, &room);
      },
      [&](auto h, auto& bad) { return Sftp_AppendData(h, path("text" + bad), "up"); },
      [&](auto h, auto& bad) { return Sftp_AppendDataLen(h, data, 1, path("caf" + bad)); },
      [&](auto h, auto& bad) { return Sftp_PutDataLenAt(h, data, 1, path("caf" + bad), 0); },
      [&](auto h, auto& bad) {
        return Sftp_GetFiles(h, path(local.Local("d" + bad)), "d\uFFFD", 0);
      },
      [&](auto h, auto& bad) { return Sftp_PutFiles(h, folder.c_str(), path("d" + bad), 0); },
      [&](auto h, auto& bad) { return Sftp_DeleteFiles(h, path("d" + bad), 0); },
      [&](auto h, auto& bad) { return Sftp_LoopFiles(h, path("d" + bad), 0); },
      [&](auto h, auto& bad) { return Sftp_RemoteOpen(h, path("keep" + bad + ".txt"), 1); },
  };
  for (const std::string& bad : kMalformed) {
    // The loop variable must stay a reference: the trace finds the entry's index by subtracting
    // the start of the array from its address.
    for (const Method& method : ansiMethods) {
      if (!AnsiIsUtf8()) break;
      SCOPED_TRACE(testing::Message()
                   << "ANSI method " << &method - ansiMethods << ", " << Hex(bad));
      EXPECT_EQ(AtOnce(method, bad), SFTP_ERR_INVALID_ARGUMENT);
    }
    for (const Method& method : methods) {
      SCOPED_TRACE(testing::Message() << "method " << &method - methods << ", " << Hex(bad));
      EXPECT_EQ(AtOnce(method, bad), SFTP_ERR_INVALID_ARGUMENT);
    }
  }
  // These refusals are told by the return value alone and leave LastError as it was.
  EXPECT_EQ(client.Get(Sftp_GetLastError), SFTP_OK);
  // After all the calls above nothing has been created, renamed, emptied or deleted on either
  // side.
  EXPECT_THAT(remote.List(), ElementsAre("d\uFFFD/", "keep\uFFFD.txt"));
  EXPECT_TRUE(remote.Holds("keep\uFFFD.txt", "kept"));
  EXPECT_THAT(local.List(), ElementsAre("file"));

  // The first and the last character of each length, and those next to the surrogates, are fine.
  const std::string edges = "\u0080\u07FF\u0800\uD7FF\uE000\uFFFD\uFFFF\U00010000\U0010FFFF";
  // The name covers the edges of the two-, three- and four-byte forms, 27 bytes in all. U+FFFF is
  // a noncharacter but well-formed, so it must pass.
  EXPECT_EQ(Run(Sftp_PutDataLen, data, 1, edges), SFTP_OK);
  EXPECT_TRUE(remote.Holds(edges, "d"));
  // U+FFFD that the caller really wrote is an ordinary character, so here the bait may be deleted.
  EXPECT_EQ(Run(Sftp_DeleteFile, "keep\uFFFD.txt"), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre("d\uFFFD/", edges));
}

// A path that LoopItem hands back is held to the same rule: read as it came, "\xFF" would become
// U+FFFD and name the file of that name. Where ANSI takes every byte, as 1252 does, it is "ÿ" and
// is taken as such. A cleared code goes on with the next item.
TEST_P(Commands, PathsThatLoopItemRewritesToMalformedTextAreRefused) {
  // LoopItem deals in ANSI paths, so a local path written into its buffer has to be converted
  // first.
  const auto native = [this](std::string_view name) { return Ansi(local.Local(name)); };
  // Looks at the second text of each LoopItem event, the remote path, to learn whether the walk
  // came to an item that ends this way.
  const auto reported = [this](std::string_view suffix) {
    return std::ranges::any_of(client.Events("LoopItem"), [&](const Event& event) {
      return std::string_view(event.texts[1]).ends_with(suffix);
    });
  };
  // In the first case LoopItem turns "t/a" into "keep" + letter + ".txt". With a valid "ÿ" the
  // walk deletes "keepÿ.txt" instead of "t/a". With a malformed byte that file stays, but "t/b"
  // must be deleted all the same.
  const struct {
    std::function<uint32_t()> walk;
    std::string item;           // The remote path that LoopItem shows for it.
    bool local;                 // Which of its paths is rewritten.
    std::string before, after;  // Around the letter.
    // The first tells whether the rewritten path was acted on, the second whether the walk also
    // handled another item.
    std::function<bool()> rewriteTaken, nextTaken;
  } cases[] = {
      {[&] { return Run(Sftp_DeleteFiles, "t", 0); }, "t/a", false, "keep", ".txt",
       [&] { return !remote.Exists("keep\u00FF.txt"); }, [&] { return !remote.Exists("t/b"); }},
      {[&] { return Run(Sftp_GetFiles, local.Local("down"), "t", 0); }, "t/a", false, "keep",
       ".txt", [&] { return local.Exists("down/a"); }, [&] { return local.Exists("down/b"); }},
      {[&] { return Run(Sftp_GetFiles, local.Local("down"), "t", 0); }, "t/a", true, native("got"),
       "", [&] { return local.Exists("got\u00FF"); }, [&] { return local.Exists("down/b"); }},
      {[&] { return Run(Sftp_LoopFiles, "t", 0); }, "t/s", false, "d", "",
       [&] { return reported("/inside"); }, [&] { return reported("t/b"); }},
      {[&] { return Run(Sftp_PutFiles, local.Local("up"), "t2", 0); }, "t2/a", true, native("src"),
       "", [&] { return remote.Exists("t2/a"); }, [&] { return remote.Exists("t2/b"); }},
  };
  // Keeps just the names with U+FFFD, the ones that a lenient reading of the bad byte would touch
  // or create.
  const auto replaced = [](const Folder& folder) {
    Lines names = folder.List();
    std::erase_if(names, [](const std::string& name) { return name.find("\uFFFD") == name.npos; });
    return names;
  };
  // Clearing the code is what lets a walk with a refused item still return SFTP_OK.
  client.on.LoopError = [](auto, auto, auto, int* code, auto) { *code = 0; };
  for (const auto& test : cases) {
    // Where ANSI is UTF-8, "ÿ" is the two bytes C3 BF and the lone FF is malformed. Under code
    // page 1252 both letters are the same byte FF, and both must be taken.
    for (const std::string& letter : {std::string("\xFF"), Ansi("\u00FF")}) {
      SCOPED_TRACE(testing::Message() << "case " << &test - cases << ", " << Hex(letter));
      // The walks delete and create files, so each round starts from a fresh tree on both sides.
      // "t2" is made by hand because nothing is written into it before the upload.
      remote.Shell("rm -rf t t2 && mkdir t2");
      local.Shell("rm -rf -- *");
      for (const char* name : {"t/a", "t/b", "t/s/c", "keep\uFFFD.txt", "keep\u00FF.txt",
                               "d\uFFFD/inside", "d\u00FF/inside"}) {
        // Each file holds its own name, so a file overwritten by another one would be noticed.
        remote.Write(name, name);
      }
      for (const char* name : {"up/a", "up/b", "src\uFFFD", "src\u00FF"}) local.Write(name, name);
      client.on.LoopItem = [&](char* localPath, char* remotePath, uint32_t, int*) {
        const std::string path = test.before + letter + test.after;
        // Items are matched by remote path even when the local one is rewritten. The new path is
        // written in place into the buffer that the callback was given.
        if (remotePath == test.item) std::strcpy(test.local ? localPath : remotePath, path.c_str());
      };

      EXPECT_EQ(test.walk(), SFTP_OK);
      const bool refused = letter == "\xFF" && AnsiIsUtf8();
      std::vector<uint32_t> codes;  // The code is an int, recorded with its sign.
      for (const Event& error : client.Events("LoopError")) codes.push_back(error.numbers[1]);
      // A refused rewrite raises exactly one error, and an accepted one raises none.
      EXPECT_EQ(codes, refused ? std::vector<uint32_t>{SFTP_ERR_INVALID_ARGUMENT}
                               : std::vector<uint32_t>{});
      // The rewritten path must be acted on exactly when it was not refused.
      EXPECT_NE(test.rewriteTaken(), refused);
      EXPECT_TRUE(test.nextTaken());
      // The same three names that were written at the start of the round: none was removed, and no
      // new one with U+FFFD appeared.
      EXPECT_THAT(replaced(remote), ElementsAre("d\uFFFD/", "d\uFFFD/inside", "keep\uFFFD.txt"));
      EXPECT_TRUE(remote.Holds("keep\uFFFD.txt", "keep\uFFFD.txt"));
      EXPECT_THAT(replaced(local), ElementsAre("src\uFFFD"));
    }
  }
}

#ifdef KESTORIN_TEST_UTF8_MANIFEST
// Else this program would only repeat the other one.
TEST(CodePage, IsUtf8AsTheManifestAsks) { EXPECT_TRUE(AnsiIsUtf8()); }
#endif

// The server sits behind a relay that follows rules. A rule names a request, which one of its kind
// it applies to (1 for the first, * for each) and what happens to it, such as a made-up reply.
class RelayedCommands : public FileTest {};
INSTANTIATE_ON(RelayedCommands, "relay");

TEST_P(RelayedCommands, SetAttributesSendsOnlyWhatIsGiven) {
  Sftp_SetTimezone(client, SFTP_TIMEZONE_UTC);
  SetRules("SETSTAT * status 0\nSTAT * " + Reply(kAttrs, Uint32(kTimes) + Uint32(1) + Uint32(222)));
  // With nothing to set, the operation ends well without a request and without a change of state.
  EXPECT_EQ(Run(Sftp_SetAttributes, "f", -1, -1, -1, -1, 0.0, 0.0), SFTP_OK);
  EXPECT_EQ(client.Trace(), "Done(0)");
  // SFTP sends user and group as a pair, so the group not given goes out as ffffffff. 000001f4 is
  // 500.
  EXPECT_EQ(Run(Sftp_SetAttributes, "f", -1, 500, -1, -1, 0.0, 0.0), SFTP_OK);
  // 0 is a real value for size and mode; only -1 means "not given". The flags 0000000d are size
  // (1), permissions (4) and times (8). 25570.0 is one day after 1 January 1970, hence 00015180,
  // or 86400 seconds. The other date, 222 or 000000de, comes from the STAT reply.
  EXPECT_EQ(Run(Sftp_SetAttributes, "f", 0, -1, -1, 0, 25'570.0, 0.0), SFTP_OK);
  // The protocol holds a date as 32-bit unsigned seconds since 1970, which is day 25569. 25568
  // would be negative, and 76000 would need 4357238400 seconds, more than 4294967295. NaN compares
  // false with everything, so a range check must be phrased to catch it.
  for (const double outOfRange : {25'568.0, 76'000.0, 1e300, std::nan("")}) {
    EXPECT_EQ(AtOnce(Sftp_SetAttributes, "f", -1, -1, -1, -1, 30'000.0, outOfRange),
              SFTP_ERR_INVALID_ARGUMENT);
  }
  // The refused dates appear nowhere in this list, and a STAT precedes just the call that gave one
  // date out of two.
  EXPECT_THAT(Requests(),
              ElementsAre("SETSTAT f 00000002000001f4ffffffff", "STAT f",
                          "SETSTAT f 0000000d00000000000000000000000000015180000000de"));
}

TEST_P(RelayedCommands, UnusualListingsAreReadAsTheyAre) {
  const std::string longName(300, 'n');
  // Size 7 is followed by an extended pair of type and data. A reader has to step over the pair
  // exactly, or the entries after it would be read from the wrong place.
  const std::string extended = String("extended") + String("") + Uint32(kExtended | kSize) +
                               Uint32(0) + Uint32(7) + Uint32(1) + String("type") + String("data");
  // Flags of 0 mean that no attribute follows at all.
  const std::string bare = String("bare") + String("") + Uint32(0);
  SetRules("READDIR 1 " + Listing({extended, Entry(longName, kDirectory), bare}) + "\nREADDIR 2 " +
           Listing({}) + "\nREALPATH 1 " + Listing({}));
  EXPECT_EQ(Run(Sftp_ListAttributes, "."), SFTP_OK);
  const auto records = Records(client);
  EXPECT_EQ(records.size(), 3u);
  EXPECT_EQ(records.at("extended").sizeLow, 7u);
  // The name of 300 characters is cut to 259 in the record, which is still marked as a directory.
  EXPECT_EQ(records.at(longName.substr(0, 259)).attributes, SFTP_RECORD_DIRECTORY);
  const SftpItemRecord& last = records.at("bare");
  // The OR is zero only if each of the four fields is zero, so values that the server did not send
  // are not left over from another entry.
  EXPECT_EQ(last.attributes | last.sizeLow | last.writeTime[0] | last.writeTime[1], 0u);

  // The reply carries no name, so the path comes back as it was asked for.
  EXPECT_EQ(Run(Sftp_RealPath, "as/asked"), SFTP_OK);
  EXPECT_EQ(ListItem(), "as/asked");
}

using Call = std::function<uint32_t(SftpHandle)>;

// Each case spoils one reply and reuses the same session, so an operation that left something
// behind would also upset the case after it.
TEST_P(RelayedCommands, BadRepliesEndOnlyTheirOperation) {
  const Call list = [](SftpHandle h) { return Sftp_ListAttributes(h, "."); };
  const Call resolve = [](SftpHandle h) { return Sftp_RealPath(h, "."); };
  const Call get = [](SftpHandle h) { return Sftp_GetAttributes(h, ".", 1); };
  const Call set = [](SftpHandle h) { return Sftp_SetAttributes(h, ".", -1, -1, -1, 0755, 0, 0); };
  // Giving one date makes this call send STAT before SETSTAT, so it can fail at either step. The
  // mode-only call above goes straight to SETSTAT.
  const Call setDate = [](SftpHandle h) {
    return Sftp_SetAttributes(h, ".", -1, -1, -1, -1, 36'526.0, 0);
  };
  const Call make = [](SftpHandle h) { return Sftp_MakeDir(h, "new"); };
  const Call extended = [](SftpHandle h) { return Sftp_ExtendedCmd(h, "name", nullptr, 0); };
  // A well-formed reply of a type that does not belong to the requests it is used for.
  const std::string data = Reply(kData, String(""));
  const std::string invalid = "Server returned invalid response to ";
  // A row may leave out the code and the text: the code then defaults to an invalid reply, and the
  // empty text is contained in any message. One row announces 0xFFFFFFFF names but sends a single
  // entry, which must end as an invalid reply too.
  const struct {
    const Call& call;
    std::string rule;
    uint32_t code = SFTP_ERR_INVALID_REPLY;
    std::string text = {};
  } cases[] = {
      {list, "OPENDIR 1 status 0"},
      {list, "OPENDIR 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_OPENDIR"},
      {list, "READDIR 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_READDIR"},
      {list, "READDIR 1 truncate -1"},
      {list, "READDIR 1 " + Reply(kName, Uint32(0xFFFFFFFF) + Entry("one"))},
      {list, "READDIR 1 status 0", SFTP_ERR_SERVER, "Server returned an error: OK"},
      {list, "READDIR 2 status 99", SFTP_ERR_SERVER, "Server returned an error: <unknown>"},
      {list, "READDIR 2 truncate 0"},
      {resolve, "REALPATH 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_REALPATH"},
      {resolve, "REALPATH 1 truncate 10"},
      {get, "STAT 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_STAT"},
      {get, "STAT 1 truncate -1"},
      {get, "STAT 1 " + Reply(kAttrs, Uint32(kExtended) + Uint32(0x7FFFFFFF))},
      {set, "SETSTAT 1 " + data, SFTP_ERR_SET_ATTRIBUTES},
      {set, "SETSTAT 1 truncate 2"},
      {setDate, "STAT 1 " + Reply(kAttrs, Uint32(0)), SFTP_ERR_SET_ATTRIBUTES},
      {setDate, "STAT 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_STAT"},
      {make, "MKDIR 1 truncate 0"},
      {make, "MKDIR 1 " + data, SFTP_OK},
      {extended, "EXTENDED 1 " + data, SFTP_ERR_INVALID_REPLY, invalid + "FXP_EXTENDED"},
      {extended, "EXTENDED 1 truncate 3"},
  };
  for (const auto& [call, rule, code, text] : cases) {
    SCOPED_TRACE(rule);
    SetRules(rule);
    EXPECT_EQ(Run(call), code);
    EXPECT_THAT(DoneText(), HasSubstr(text));
    ExpectCleanSession();
  }
}

// Every method that talks to the server. The raw ones come last, and need an open file.
class EveryMethod : public FileTest {
 protected:
  // Must match the number of entries at the end of the table that need an open remote file: read,
  // write and close.
  static constexpr size_t kRawMethods = 3;

  // Lies inside the tree, so that uploading the tree has a file to send.
  const std::string file = local.Write("tree/file", "text");
  const std::string tree = local.Local("tree");
  uint8_t buffer[4] = {};
  uint32_t size = sizeof buffer;
  // The order matters: the raw methods stay at the end, with RemoteClose as the very last, because
  // the tests below pick them out by index.
  const std::vector<Call> methods = {
      [&](auto h) { return Sftp_GetFile(h, file.c_str(), "f"); },
      [&](auto h) { return Sftp_PutFile(h, file.c_str(), "f"); },
      [&](auto h) { return Sftp_AppendFile(h, file.c_str(), "f"); },
      [&](auto h) { return Sftp_GetFileAt(h, file.c_str(), "f", 1, 2); },
      [&](auto h) { return Sftp_PutFileAt(h, file.c_str(), "f", 1); },
      [&](auto h) { return Sftp_GetData(h, "f"); },
      [&](auto h) { return Sftp_GetDataAt(h, "f", 1, 2); },
      [&](auto h) { return Sftp_GetDataToBufferAt(h, "f", 1, buffer, &size); },
      [&](auto h) { return Sftp_GetDataToBuffer(h, "f", buffer, &size); },
      [&](auto h) { return Sftp_PutData(h, "text", "f"); },
      [&](auto h) { return Sftp_PutDataLen(h, buffer, 4, "f"); },
      [&](auto h) { return Sftp_AppendData(h, "text", "f"); },
      [&](auto h) { return Sftp_AppendDataLen(h, buffer, 4, "f"); },
      [&](auto h) { return Sftp_PutDataAt(h, "text", "f", 1); },
      [&](auto h) { return Sftp_PutDataLenAt(h, buffer, 4, "f", 1); },
      [&](auto h) { return Sftp_MakeDir(h, "f"); },
      [&](auto h) { return Sftp_RemoveDir(h, "f"); },
      [&](auto h) { return Sftp_DeleteFile(h, "f"); },
      [&](auto h) { return Sftp_Rename(h, "g", "f"); },
      [&](auto h) { return Sftp_RealPath(h, "f"); },
      [&](auto h) { return Sftp_ListNames(h, "f"); },
      [&](auto h) { return Sftp_ListDir(h, "f"); },
      [&](auto h) { return Sftp_ListAttributes(h, "f"); },
      [&](auto h) { return Sftp_GetAttributes(h, "f", 1); },
      [&](auto h) { return Sftp_SetAttributes(h, "f", 0, -1, -1, -1, 0, 0); },
      [&](auto h) { return Sftp_ExtendedCmd(h, "name", buffer, 4); },
      [&](auto h) { return Sftp_GetFiles(h, tree.c_str(), "f", 0); },
      [&](auto h) { return Sftp_PutFiles(h, tree.c_str(), "f", 0); },
      [&](auto h) { return Sftp_DeleteFiles(h, "f", 0); },
      [&](auto h) { return Sftp_LoopFiles(h, "f", 0); },
      [&](auto h) { return Sftp_RemoteOpen(h, "f", 0); },
      [&](auto h) { return Sftp_RemoteRead(h, 0, buffer, 4); },
      [&](auto h) { return Sftp_RemoteWrite(h, 0, buffer, 4); },
      [&](auto h) { return Sftp_RemoteClose(h); },
  };
};
INSTANTIATE_ON(EveryMethod, "relay");

TEST_P(EveryMethod, IsRefusedWhileBusyAndDisturbsNothing) {
  const std::string bytes = RandomBytes(200'000);
  const std::string source = local.Write("source", bytes);
  remote.Write("raw", bytes);
  // With a raw file open, the raw methods are refused for being busy and not for want of a file.
  ASSERT_EQ(Run(Sftp_RemoteOpen, "raw", SFTP_OPEN_READ), SFTP_OK);
  client.on.Any = [&](const Event&) {
    // Once the state is back to connected, a new operation would be accepted, so the methods are
    // tried only before that.
    if (client.State() == SFTP_STATE_CONNECTED) return;
    for (const Call& method : methods) {
      EXPECT_EQ(method(client), SFTP_ERR_BUSY) << "method " << &method - &methods[0];
    }
  };
  // An upload, a download, a listing and a raw read each have to finish correctly while all the
  // methods are tried at their events.
  EXPECT_EQ(Run(Sftp_PutFile, source, "up"), SFTP_OK);
  EXPECT_EQ(Run(Sftp_GetFile, local.Local("copy"), "up"), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes));
  EXPECT_EQ(Run(Sftp_ListNames, "."), SFTP_OK);
  // No "f" is listed, so none of the refused calls created one.
  EXPECT_THAT(LinesOf(ListItem()), UnorderedElementsAre("./", "../", "raw", "up"));
  std::string read(bytes.size(), 0);
  EXPECT_EQ(Run(Sftp_RemoteRead, 0, RoomOf(read), read.size()), SFTP_OK);
  EXPECT_TRUE(SameBytes(read, bytes));
  // A refused GetDataToBuffer must not write a length into the caller's variable.
  EXPECT_EQ(size, sizeof buffer);
}

TEST_P(EveryMethod, ReportsALostConnectionOnce) {
  std::string cuts;
  for (const char* request : {"STAT", "MKDIR", "RMDIR", "REMOVE", "RENAME", "REALPATH", "OPENDIR",
                              "SETSTAT", "EXTENDED", "OPEN", "READ", "WRITE", "CLOSE"}) {
    // Cuts the connection at any of these requests, so each method loses it whichever request it
    // sends first.
    cuts += request + std::string(" * cut\n");
  }
  remote.Write("raw", "text");
  for (size_t index = 0; index < methods.size(); ++index) {
    SCOPED_TRACE(index);
    // The file has to be opened before the rules are set, since they would cut the connection at
    // OPEN.
    if (index >= methods.size() - kRawMethods) Run(Sftp_RemoteOpen, "raw", SFTP_OPEN_READ);
    SetRules(cuts);
    EXPECT_EQ(Run(methods[index]), SFTP_ERR_DISCONNECTED);
    EXPECT_EQ(client.Count("Disconnected"), 1u);
    // The next method that reads into the buffer must be offered its full size, whatever the
    // failed call left here.
    size = sizeof buffer;
    // RemoteClose comes last in the table. With the connection gone there is no file left to
    // close, which counts as success.
    const bool closesNoFile = index == methods.size() - 1;
    EXPECT_EQ(AtOnce(methods[index]), closesNoFile ? SFTP_OK : SFTP_ERR_NOT_CONNECTED);
    // The rules must go before the next round, or its RemoteOpen would be cut as well.
    SetRules("");
    Connect(server);
  }
}

TEST_P(RelayedCommands, DoneMayStartTheNextOperation) {
  int started = 0;
  client.on.Done = [&](uint16_t, const char*) {
    // Ends the chain after three folders; otherwise each Done would start another operation.
    if (started == 3) return;
    EXPECT_EQ(Sftp_MakeDir(client, std::to_string(++started).c_str()), SFTP_OK);
  };
  const uint32_t first = Sftp_DeleteFile(client, "missing");
  // A blocking call returns the result of its own operation, the failed deletion, and not that of
  // one started from Done. Without blocking, the result only says that the operation has started.
  EXPECT_EQ(first, GetParam().blocking ? SFTP_ERR_SERVER : SFTP_OK);
  // Four: one for the deletion and one for each of the three folders.
  EXPECT_TRUE(PumpUntil([&] { return client.Count("Done") == 4; }));
  EXPECT_THAT(remote.List(), ElementsAre("1/", "2/", "3/"));
}

TEST_P(RelayedCommands, TurningBlockingOffEndsTheWaitButNotTheOperation) {
  const std::string bytes = RandomBytes(200'000);
  remote.Write("file", bytes);
  SetRules("READ * hold");
  // Turned off in the middle of the transfer, so a blocking call has to return before the file is
  // complete.
  client.on.Progress = [&](uint64_t, uint64_t) { Sftp_SetBlocking(client, 0); };
  const uint32_t started = Sftp_GetFile(client, local.Local("copy").c_str(), "file");
  // The call has returned, yet the download is still under way, whichever mode it began in.
  ASSERT_EQ(client.State(), SFTP_STATE_RECEIVING);
  // The rest of the download arrives while the test waits here, and its result is still reported.
  EXPECT_EQ(client.Await(started), SFTP_OK);
  EXPECT_TRUE(local.Holds("copy", bytes));
}

}  // namespace
}  // namespace kestorin::test
