// GetFiles, PutFiles, DeleteFiles and LoopFiles.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/api/file_test.h"

namespace kestorin::test {
namespace {

using namespace relay;
using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class TreeTest : public FileTest {
 protected:
  // The LoopItem and LoopError events, as in "file:t/a dir:t/s link:t/l error:30009".
  std::string Items() const {
    const char* kTypes[] = {"dir:", "link:", "file:"};
    std::string items;
    for (const Event& event : client.events) {
      if (event.name == "LoopItem") items += kTypes[event.numbers[0]] + event.texts[1] + ' ';
      if (event.name == "LoopError") items += "error:" + std::to_string(event.numbers[1]) + ' ';
    }
    return items.substr(0, items.size() - 1);
  }

  std::vector<uint32_t> Errors() const {
    std::vector<uint32_t> codes;
    for (const Event& event : client.Events("LoopError")) codes.push_back(event.numbers[1]);
    return codes;
  }

  void GoOnAfterErrors() {
    client.on.LoopError = [](auto, auto, auto, int* code, auto) { *code = 0; };
  }

  // Skips the item at one remote path and points another at a new remote path.
  void Edit(const std::string& skipped, const std::string& from = "", const std::string& to = "") {
    client.on.LoopItem = [=](char*, char* remotePath, uint32_t, int* skip) {
      *skip = remotePath == skipped;
      if (!from.empty() && remotePath == from) std::strcpy(remotePath, to.c_str());
    };
  }

  // No folder holds two entries of a kind, so the order of the listings does not matter.
  static void MakeChain(const Folder& folder) {
    for (const char* name : {"t/a", "t/s/b", "t/s/u/c"}) folder.Write(name, name);
  }

  std::string Compare(const std::string& localName, const std::string& remoteName) const {
    return local.Shell("diff -r '" + localName + "' '" + remote.Remote(remoteName) + "' || true");
  }
};

class Trees : public TreeTest {};
INSTANTIATE_ON(Trees, "openssh", "dropbear", "asyncssh");

// Aborts whatever runs while the folder holds more than any test puts there, so that a download
// that never ends fails instead of filling the disk.
class SizeWatch {
 public:
  SizeWatch(SftpHandle client, const std::string& folder)
      : thread_([client,
                 root = std::u8string(folder.begin(), folder.end())](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            if (SizeOf(root) > kLimit) Sftp_Abort(client);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}

 private:
  static constexpr uintmax_t kLimit = 16 << 20;

  static uintmax_t SizeOf(const std::filesystem::path& root) {
    std::error_code error;
    uintmax_t size = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(root, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
      if (entry->is_regular_file(error)) size += entry->file_size(error);
    }
    return size;
  }

  std::jthread thread_;
};

// Frees a server that a regression has left in the OPEN of a FIFO, also when the test has thrown.
class FifoOpener {
 public:
  FifoOpener(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~FifoOpener() {
    try {
      folder_.Shell("exec 3<>'" + name_ + "'");
    } catch (...) {
      ADD_FAILURE() << "cannot open " << name_;
    }
  }

 private:
  const Folder& folder_;
  std::string name_;
};

// Nothing but regular files is downloaded: a device never ends and a FIFO holds up the server. The
// watch and the timeout make a regression fail rather than fill the disk or wait.
TEST_P(Trees, OnlyRegularFilesAreDownloaded) {
  remote.Write("t/s/b", "b");
  remote.Shell(
      "cd t; mkfifo fifo; ln -s /dev/zero zero; ln -s /dev/null s/null; mkdir s/u; python3 -c "
      "'import socket; socket.socket(socket.AF_UNIX).bind(\"s/u/socket\")'");
  const FifoOpener opener(remote, "t/fifo");
  Sftp_SetTimeout(client, 5);
  const SizeWatch watch(client, local.Local());
  GoOnAfterErrors();
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down"), "t", 0), SFTP_OK);
  EXPECT_EQ(Items(),
            "file:t/fifo error:30019 dir:t/s file:t/s/b dir:t/s/u file:t/s/u/socket error:30019 "
            "link:t/zero file:t/zero error:30019 link:t/s/null file:t/s/null error:30019");
  EXPECT_EQ(client.Last("LoopError").texts[2], "Given path on the server is not a regular file.");
  EXPECT_THAT(local.List(), ElementsAre("down/", "down/s/", "down/s/b", "down/s/u/"));

  for (const char* path : {"t/fifo", "t/zero", "/dev/zero", "t/s/u/socket"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Run(Sftp_GetFile, local.Local("single"), path), SFTP_ERR_IS_DIRECTORY);
    EXPECT_EQ(Run(Sftp_GetData, path), SFTP_ERR_IS_DIRECTORY);
  }
  EXPECT_FALSE(local.Exists("single"));
  ExpectCleanSession();

  // Neither the socket nor a link is taken for a directory.
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre("t/"));
}

TEST_P(Trees, GoUpComeDownIdenticalAndAreDeleted) {
  const std::string deep = Repeated(std::string(200, 'd') + '/', 4);
  local.Shell(
      "mkdir -p größe/{leer,ä/日本語," + deep + "}; cd größe; touch .hidden " + deep +
      "f; head -c 100000 /dev/urandom >ä/日本語/€.bin; for n in {1..120}; do echo $n >ä/$n; done");
  remote.MakeDir("ziel ö");
  EXPECT_EQ(Run(Sftp_PutFiles, Ansi(local.Local("größe")), Ansi("ziel ö"), 0), SFTP_OK);
  EXPECT_EQ(Compare("größe", "ziel ö"), "");
  EXPECT_EQ(Run(Sftp_GetFiles, Ansi(local.Local("new/kopie ü")), Ansi("ziel ö/"), 0), SFTP_OK);
  EXPECT_EQ(Compare("new/kopie ü", "ziel ö"), "");
  EXPECT_EQ(client.Count("ListItems"), 0u);
  EXPECT_EQ(Run(Sftp_DeleteFiles, Ansi("ziel ö"), 0), SFTP_OK);
  EXPECT_THAT(remote.List(), ElementsAre("ziel ö/"));
}

TEST_P(Trees, DownloadsFollowOrderDepthSkipsAndLinks) {
  MakeChain(remote);
  remote.Write("outside/e", "e");
  remote.Shell("ln -s ../outside t/l; ln -s ../a t/s/f; ln -s .. t/s/u/loop");
  const struct {
    uint16_t level;
    std::string skipped, items;
    Lines result;
    std::string rewritten = "", replacement = "";
  } cases[] = {
      {0,
       "",
       "file:t/a dir:t/s file:t/s/b dir:t/s/u file:t/s/u/c link:t/l file:t/l/e link:t/s/f "
       "file:t/s/f link:t/s/u/loop",
       {"a", "l/", "l/e", "s/", "s/b", "s/f", "s/u/", "s/u/c"}},
      {1, "", "file:t/a dir:t/s link:t/l", {"a", "l/", "s/"}},
      {0xFFFF, "t/a", "file:t/a dir:t/s link:t/l", {"l/", "s/"}},
      // Files are fetched down to the last level, also through a link.
      {2,
       "t/l",
       "file:t/a dir:t/s file:t/s/b dir:t/s/u link:t/l link:t/s/f file:t/s/f",
       {"a", "s/", "s/b", "s/f", "s/u/"}},
      {0, "t/s", "file:t/a dir:t/s link:t/l file:t/l/e", {"a", "l/", "l/e"}},
      // What a rewritten folder holds is fetched from where it was listed.
      {0, "t/l", "file:t/a dir:t/s file:outside/e link:t/l", {"a", "s/", "s/e"}, "t/s", "outside"},
  };
  for (const auto& [level, skipped, items, result, rewritten, replacement] : cases) {
    SCOPED_TRACE(items);
    const Scratch target;
    Edit(skipped, rewritten, replacement);
    EXPECT_EQ(Run(Sftp_LoopFiles, "t", level), SFTP_OK);
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(Run(Sftp_GetFiles, target.Local(), "t", level), SFTP_OK);
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(target.List(), result);
  }
}

TEST_P(Trees, UploadsFollowOrderDepthAndSkips) {
  MakeChain(local);
  const struct {
    uint16_t level;
    std::string skipped, items;
    Lines result;
    std::string rewritten = "", replacement = "";
  } cases[] = {
      {0,
       "./a",
       "file:./a dir:./s file:./s/b dir:./s/u file:./s/u/c",
       {"s/", "s/b", "s/u/", "s/u/c"}},
      {2, "", "file:./a dir:./s file:./s/b dir:./s/u", {"a", "s/", "s/b", "s/u/"}},
      {0, "./s", "file:./a dir:./s", {"a"}},
      // What a rewritten folder holds goes under its new path.
      {0,
       "",
       "file:./a dir:./s file:z/b dir:z/u file:z/u/c",
       {"a", "z/", "z/b", "z/u/", "z/u/c"},
       "./s",
       "z"},
  };
  for (const auto& [level, skipped, items, result, rewritten, replacement] : cases) {
    remote.Shell("rm -rf a s z");
    Edit(skipped, rewritten, replacement);
    EXPECT_EQ(Run(Sftp_PutFiles, local.Local("t"), ".", level), SFTP_OK);
    EXPECT_EQ(Items(), items);
    EXPECT_EQ(remote.List(), result);
  }
}

TEST_P(Trees, DeleteFilesRemovesLinksAndNotTheirTargets) {
  MakeChain(remote);
  remote.Write("outside/precious", "");
  remote.Shell(
      "cd t/s/u; rm c; ln -s ../../../outside link; touch ../../$'\\xe4\\\\x'; rm ../../a");
  // Nothing local is touched, so a backslash is one more character.
  remote.Shell("cd t; mkdir '..\\d'; touch '..\\x' '..\\d/f'");
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  EXPECT_THAT(Items(), testing::EndsWith(" dir:t/s file:t/s/b dir:t/s/u file:t/s/u/link"));
  EXPECT_THAT(Items(), HasSubstr("file:t/..\\d/f"));
  EXPECT_THAT(remote.List(), ElementsAre("outside/", "outside/precious", "t/"));

  MakeChain(remote);
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 1), SFTP_ERR_SERVER);
  EXPECT_EQ(Items(), "file:t/a dir:t/s error:30018");
  EXPECT_TRUE(remote.Exists("t/s/b"));
}

// The callback that clears every code, as one that goes on into existing folders does, must not
// turn an Abort into one more skipped item. Every item is a file, so the counts say what was done.
TEST_P(Trees, AnAbortEndsTheWalkWhateverLoopErrorSays) {
  constexpr size_t kFiles = 12;
  const std::string bytes = RandomBytes(256 << 10);
  for (size_t n = 0; n < kFiles; ++n) {
    remote.Write("t/f" + std::to_string(n), bytes);
    local.Write("t/f" + std::to_string(n), bytes);
  }
  remote.MakeDir("up");
  const auto files = [](const Folder& folder, const std::string& below) {
    return std::ranges::count_if(folder.List(), [&](const std::string& name) {
      return name.starts_with(below) && !name.ends_with('/');
    });
  };
  const struct {
    const char* method;
    std::string event;
    size_t nth;  // Of those events, the one that aborts.
    size_t items;
    ptrdiff_t done;  // Files transferred or deleted, the last perhaps in part.
  } cases[] = {
      {"GetFiles", "LoopItem", 5, 5, 4},    {"GetFiles", "Progress", 1, 1, 1},
      {"PutFiles", "LoopItem", 5, 5, 4},    {"PutFiles", "Progress", 1, 1, 1},
      {"DeleteFiles", "LoopItem", 5, 5, 4},
  };
  GoOnAfterErrors();
  for (const auto& [method, event, nth, items, done] : cases) {
    SCOPED_TRACE(std::string(method) + " " + event);
    local.Shell("rm -rf down");
    remote.Shell("rm -rf up/*");
    std::chrono::steady_clock::time_point aborted;
    size_t seen = 0;
    client.on.Any = [&](const Event& raised) {
      if (raised.name != event || ++seen != nth) return;
      aborted = std::chrono::steady_clock::now();
      Sftp_Abort(client);
    };
    const std::string_view name = method;
    const uint32_t code = name == "GetFiles"   ? Run(Sftp_GetFiles, local.Local("down"), "t", 0)
                          : name == "PutFiles" ? Run(Sftp_PutFiles, local.Local("t"), "up", 0)
                                               : Run(Sftp_DeleteFiles, "t", 0);
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::seconds(5));
    client.on.Any = nullptr;
    EXPECT_EQ(code, SFTP_ERR_ABORTED);
    EXPECT_LE(client.Count("LoopError"), 1u);
    EXPECT_EQ(client.Count("LoopItem"), items);
    EXPECT_EQ(files(local, "down/"), name == "GetFiles" ? done : 0);
    EXPECT_EQ(files(remote, "up/"), name == "PutFiles" ? done : 0);
    EXPECT_EQ(files(remote, "t/"), name == "DeleteFiles" ? kFiles - done : kFiles);
    EXPECT_EQ(files(local, "t/"), kFiles);
    ExpectCleanSession();
  }
}

// Full-width dots, backslash and slash: in code page 1252 their look-alikes are ".", "\\" and "/".
// The application swaps the base of each path that it is shown, as a mirror would.
TEST_P(Trees, LookAlikesOfSeparatorsReachNoPathOutside) {
  const auto native = [](std::string path) {
    std::ranges::replace(path, '/', '\\');
    return Ansi(path);
  };
  const auto swapBase = [](char* path, const std::string& from, const std::string& to) {
    if (std::string_view(path).starts_with(from)) {
      std::strcpy(path, (to + std::string(path).substr(from.size())).c_str());
    }
  };
  GoOnAfterErrors();
  const std::string upwards = "\uFF0E\uFF0E\uFF3C\uFF0E\uFF0E\uFF3Cevil";
  remote.Write("t/" + upwards, "evil");
  local.MakeDir("a/b/mirror");
  client.on.LoopItem = [&](char* localPath, char*, uint32_t, int*) {
    swapBase(localPath, native(local.Local("down")), native(local.Local("a/b/mirror")));
  };
  EXPECT_EQ(Run(Sftp_GetFiles, Ansi(local.Local("down")), "t", 0), SFTP_OK);
  EXPECT_THAT(client.Last("LoopItem").texts, Each(Not(HasSubstr(".."))));
  EXPECT_FALSE(local.Exists("a/evil"));
  // Where the ANSI code page holds the name, the new path names the same file.
  EXPECT_EQ(Errors(),
            kWindows ? std::vector<uint32_t>{SFTP_ERR_LOCAL_PATH} : std::vector<uint32_t>{});
  EXPECT_EQ(local.Exists("a/b/mirror/" + upwards), !kWindows);

  remote.Write("a/x", "precious");
  remote.Write("a/t/\uFF0E\uFF0E\uFF0Fx", "look-alike");
  client.on.LoopItem = [&](char*, char* remotePath, uint32_t, int*) {
    swapBase(remotePath, "a/t/", "./a/t/");
  };
  EXPECT_EQ(Run(Sftp_DeleteFiles, "a/t", 0), SFTP_OK);
  EXPECT_TRUE(remote.Holds("a/x", "precious"));
  EXPECT_EQ(Errors(),
            kWindows ? std::vector<uint32_t>{SFTP_ERR_LOCAL_PATH} : std::vector<uint32_t>{});
  EXPECT_EQ(remote.Exists("a/t/\uFF0E\uFF0E\uFF0Fx"), kWindows);
}

// Servers that list a link with the attributes of its target, or whose REALPATH only cleans the
// text, as well as those that do neither.
class LinkedTrees : public TreeTest {
 protected:
  // Every item, sorted: servers list in orders of their own.
  Lines SortedItems() const {
    std::istringstream words(Items());
    Lines items{std::istream_iterator<std::string>(words), {}};
    std::ranges::sort(items);
    return items;
  }

  // Skips whatever comes after so many items, so that a walk that would never end does.
  void EndAfter(size_t items) {
    client.on.LoopItem = [this, items](char*, char*, uint32_t, int* skip) {
      *skip = client.Count("LoopItem") > items;
    };
  }
};
INSTANTIATE_ON(LinkedTrees, "openssh", "dropbear", "asyncssh", "asyncssh_text", "asyncssh_stat");

TEST_P(LinkedTrees, DeleteFilesRemovesLinksAsFiles) {
  MakeChain(remote);
  remote.Write("outside/deep/e", "e");
  remote.Write("outside/precious", "p");
  remote.Shell(
      "cd t; ln -s ../outside l; ln -s ../../outside/deep s/m; ln -s ../outside/precious p");
  const Lines outside = {"outside/", "outside/deep/", "outside/deep/e", "outside/precious"};
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  EXPECT_THAT(SortedItems(), ElementsAre("dir:t/s", "dir:t/s/u", "file:t/a", "file:t/l", "file:t/p",
                                         "file:t/s/b", "file:t/s/m", "file:t/s/u/c"));
  Lines left = outside;
  left.push_back("t/");
  EXPECT_EQ(remote.List(), left);

  // Also at the last level, where a directory would be removed without being listed.
  remote.Shell("cd t; ln -s ../outside l");
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 1), SFTP_OK);
  EXPECT_EQ(Items(), "file:t/l");
  EXPECT_EQ(remote.List(), left);

  // And where LoopItem has pointed a directory at a link.
  remote.Shell("mkdir t/s; ln -s outside other");
  Edit("", "t/s", "other");
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  left.push_back("t/s/");
  EXPECT_EQ(remote.List(), left);
}

// A link back to the base, a chain of links, a link to the base by its absolute path, a link that
// passes through another one and, below it, a link back up and one back to its own holder by name.
// Each of them is reported once, and a directory that a link leads to is taken once for each way
// into it that loops nowhere.
TEST_P(LinkedTrees, LinksBackIntoTheWalkAreNotOpened) {
  remote.Write("t/f", "f");
  remote.Write("t/a0/g", "g");
  remote.Shell(
      "cd t; ln -s . self; ln -s c2 c1; ln -s . c2; ln -s \"$PWD\" abs; ln -s self/a0 mid; "
      "ln -s .. a0/up; ln -s ../a0 a0/back");
  const Lines items = {"dir:t/a0",       "file:t/a0/g",  "file:t/f",        "file:t/mid/g",
                       "link:t/a0/back", "link:t/a0/up", "link:t/abs",      "link:t/c1",
                       "link:t/c2",      "link:t/mid",   "link:t/mid/back", "link:t/mid/up",
                       "link:t/self"};
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn);
    EndAfter(items.size());
    if (goOn) GoOnAfterErrors();
    EXPECT_EQ(Run(Sftp_LoopFiles, "t", 0), SFTP_OK);
    EXPECT_EQ(SortedItems(), items);
    const Scratch target;
    EXPECT_EQ(Run(Sftp_GetFiles, target.Local(), "t", 0), SFTP_OK);
    EXPECT_EQ(SortedItems(), items);
    EXPECT_THAT(target.List(), ElementsAre("a0/", "a0/g", "f", "mid/", "mid/g"));
  }
  ExpectCleanSession();
}

// A link to the holder of the base, which lists the base again, and two links that point at each
// other. The count of items bounds a walk that would loop.
TEST_P(LinkedTrees, LayoutsThatLeadBackEnd) {
  const struct {
    std::string layout;
    Lines items;
    Lines downloaded;
  } cases[] = {
      {"mkdir -p t/d; touch t/d/f o; ln -s .. t/par",
       {"dir:t/d", "dir:t/par/t", "file:t/d/f", "file:t/par/o", "link:t/par"},
       {"d/", "d/f", "par/", "par/o"}},
      {"mkdir t; ln -s b t/a; ln -s a t/b", {"file:t/a", "file:t/b", "link:t/a", "link:t/b"}, {}},
  };
  GoOnAfterErrors();
  for (const auto& [layout, items, downloaded] : cases) {
    SCOPED_TRACE(layout);
    remote.Shell("rm -rf ./*; " + layout);
    EndAfter(items.size());
    EXPECT_EQ(Run(Sftp_LoopFiles, "t", 0), SFTP_OK);
    EXPECT_EQ(SortedItems(), items);
    const Scratch target;
    EXPECT_EQ(Run(Sftp_GetFiles, target.Local(), "t", 0), SFTP_OK);
    EXPECT_EQ(target.List(), downloaded);
  }
}

// Through a link to the root, by its name or by enough "..", the walk comes down to the base once
// more and stops there. LoopItem skips whatever is off that way, and the count bounds the rest.
TEST_P(LinkedTrees, ALinkToTheRootIsFollowedOnce) {
  remote.MakeDir("t");
  const std::string base = remote.Shell("realpath -z t").c_str();
  const std::string way = "t/r" + base;
  for (const std::string& target :
       {std::string("/"), Repeated("../", std::ranges::count(base, '/'))}) {
    SCOPED_TRACE(target);
    remote.Shell("rm -f t/r; ln -s '" + target + "' t/r");
    client.on.LoopItem = [&](char*, char* remotePath, uint32_t, int* skip) {
      *skip =
          client.Count("LoopItem") > 200 || !(way + "/").starts_with(remotePath + std::string("/"));
    };
    // Other programs' files come and go in the folders on the way, and a server may fail the
    // listing of one in which it saw a file vanish: such a walk is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Run(Sftp_LoopFiles, "t", 0) == SFTP_OK) break;
    }
    EXPECT_THAT(Items(), HasSubstr("dir:" + way));
    EXPECT_THAT(Items(), Not(HasSubstr(way + "/")));
    EXPECT_LT(client.Count("LoopItem"), 200u);
  }
}

// Servers whose listings follow links and whose READLINK answers "operation unsupported": LSTAT
// tells a link on the first, nothing on the second.
class UntoldTrees : public LinkedTrees {
 protected:
  bool LstatTells() const { return GetParam().server == "asyncssh_noreadlink"; }
};
INSTANTIATE_ON(UntoldTrees, "asyncssh_noreadlink", "asyncssh_nolstat");

// A link is removed as a file where LSTAT shows it; a directory that nothing shows to be no link is
// not emptied, and clearing the code goes on without it and its contents.
TEST_P(UntoldTrees, DeleteFilesEmptiesOnlyWhatIsShownToBeNoLink) {
  MakeChain(remote);
  remote.Write("outside/precious", "p");
  remote.Shell("ln -s ../outside t/out");
  GoOnAfterErrors();
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  EXPECT_TRUE(remote.Holds("outside/precious", "p"));
  if (LstatTells()) {
    EXPECT_THAT(SortedItems(), ElementsAre("dir:t/s", "dir:t/s/u", "file:t/a", "file:t/out",
                                           "file:t/s/b", "file:t/s/u/c"));
    EXPECT_THAT(remote.List(), ElementsAre("outside/", "outside/precious", "t/"));
  } else {
    EXPECT_THAT(SortedItems(),
                ElementsAre("dir:t/out", "dir:t/s", "error:30018", "error:30018", "file:t/a"));
    EXPECT_THAT(remote.List(), ElementsAre("outside/", "outside/precious", "t/", "t/out", "t/s/",
                                           "t/s/b", "t/s/u/", "t/s/u/c"));
  }
}

// A link whose target READLINK does not tell fails where LSTAT shows it; a directory that nothing
// tells is walked as one, and the copies stay in the local folder.
TEST_P(UntoldTrees, OtherWalksFailALinkOrTakeADirectory) {
  remote.Write("t/s/b", "b");
  remote.Shell("ln -s . t/self");
  GoOnAfterErrors();
  EndAfter(10);
  const Scratch target;
  EXPECT_EQ(Run(Sftp_GetFiles, target.Local("down"), "t", 3), SFTP_OK);
  if (LstatTells()) {
    EXPECT_THAT(SortedItems(), ElementsAre("dir:t/s", "error:30018", "file:t/s/b", "link:t/self"));
    EXPECT_EQ(client.Last("LoopError").texts[2], "Server returned an error: Operation unsupported");
    EXPECT_THAT(target.List(), ElementsAre("down/", "down/s/", "down/s/b"));
  } else {
    EXPECT_THAT(client.Events("LoopError"), IsEmpty());
    EXPECT_THAT(target.List(), testing::Contains("down/self/s/b"));
    EXPECT_THAT(target.List(), Each(testing::StartsWith("down/")));
  }
}

class RelayedTrees : public TreeTest {};
INSTANTIATE_ON(RelayedTrees, "relay");

TEST_P(RelayedTrees, LoopItemShowsAndRewritesPaths) {
  remote.Write("t/ä/ö", "listed");
  remote.Write("ü", "rewritten");
  EXPECT_EQ(Run(Sftp_LoopFiles, ".\\t", 0), SFTP_OK);
  EXPECT_THAT(client.Last("LoopItem").texts, ElementsAre(Ansi("ä\\ö"), Ansi("./t/ä/ö")));

  client.on.LoopItem = [&](char* localPath, char* remotePath, uint32_t type, int*) {
    if (type != SFTP_ITEM_FILE) return;
    std::strcpy(localPath, Ansi(local.Local("down/../ß")).c_str());
    std::strcpy(remotePath, Ansi("ü").c_str());
  };
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down"), "t", 0), SFTP_OK);
  EXPECT_THAT(local.List(), ElementsAre("down/", "down/ä/", "ß"));
  EXPECT_TRUE(local.Holds("ß", "rewritten"));
  std::string shown = local.Local("down/ä/ö");
  std::ranges::replace(shown, '/', '\\');
  EXPECT_EQ(client.Last("LoopItem").texts[0], Ansi(shown));

  // The names listed in the new folder are removed there, never in the old one.
  remote.Write("other/ö", "other");
  client.on.LoopItem = [](char*, char* remotePath, uint32_t type, int*) {
    if (type == SFTP_ITEM_DIRECTORY) std::strcpy(remotePath, "other");
  };
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_OK);
  EXPECT_TRUE(remote.Holds("t/ä/ö", "listed"));
  EXPECT_FALSE(remote.Exists("other"));
}

TEST_P(RelayedTrees, LoopErrorStopsOrGoesOn) {
  MakeChain(local);
  remote.MakeDir("s");
  EXPECT_EQ(Run(Sftp_PutFiles, local.Local("t"), ".", 0), SFTP_ERR_SERVER);
  EXPECT_EQ(Items(), "file:./a dir:./s error:30018");
  const std::string text = "Server returned an error: General failure";
  EXPECT_THAT(client.Last("LoopError").texts, ElementsAre("", "", text));
  EXPECT_EQ(DoneText(), text);

  GoOnAfterErrors();
  EXPECT_EQ(Run(Sftp_PutFiles, local.Local("t"), ".", 0), SFTP_OK);
  EXPECT_EQ(Compare("t", ""), "");
  EXPECT_EQ(Run(Sftp_LoopFiles, "missing", 0), SFTP_OK);
  EXPECT_EQ(Items(), "error:30018");

  client.table.LoopError = nullptr;
  EXPECT_EQ(Run(Sftp_LoopFiles, "missing", 0), SFTP_ERR_SERVER);
  EXPECT_EQ(Run(Sftp_PutFiles, local.Local("missing"), ".", 0), SFTP_OK);
  EXPECT_EQ(AtOnce(Sftp_DeleteFiles, "", 0), SFTP_ERR_INVALID_ARGUMENT);
  ExpectCleanSession();
}

TEST_P(RelayedTrees, HostileNamesFailAndReachNoPath) {
  const auto expectRefused = [&](const Lines& names, const auto& walk) {
    Lines entries;
    for (const std::string& name : names) {
      for (const Mode mode : {kFile, kDirectory, kLink}) entries.push_back(Entry(name, mode));
    }
    SetRules("READDIR 1 " + Listing(entries));
    EXPECT_EQ(walk(), SFTP_OK);
    EXPECT_EQ(Errors(), std::vector<uint32_t>(entries.size(), SFTP_ERR_LOCAL_PATH));
    EXPECT_THAT(Requests("OPENDIR"), ElementsAre("OPENDIR t/"));
  };
  remote.Write("t/good", "good");
  remote.Write("x", "precious");
  GoOnAfterErrors();

  Lines anywhere = {"../x", "/x", "a/b", "", std::string("..\0x", 4)};
  anywhere.push_back(Repeated("n", SFTP_LOOP_PATH_SIZE));  // Longer than LoopItem can show.
  Lines locally = anywhere;
  locally.insert(locally.end(), {"..\\x", "a\\b"});
  if (kWindows) locally.insert(locally.end(), {"C:x", "good:stream", "NUL", "com1.txt", ".. "});
  expectRefused(locally, [&] { return Run(Sftp_GetFiles, local.Local("down"), "t", 0); });
  EXPECT_THAT(local.List(), ElementsAre("down/", "down/good"));
  expectRefused(anywhere, [&] { return Run(Sftp_DeleteFiles, "t", 0); });
  EXPECT_THAT(Requests("REMOVE"), ElementsAre("REMOVE t/good"));
}

// Neither name is UTF-8, and on Windows the last two differ only in case.
TEST_P(RelayedTrees, TwoNamesNeverLandOnOneFile) {
  remote.Shell("for name in $'\\xe4' $'\\xf6' a A; do echo $name >$name; done");
  GoOnAfterErrors();
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local(), ".", 0), SFTP_OK);
  EXPECT_THAT(Errors(), Each(SFTP_ERR_LOCAL_PATH));
  EXPECT_EQ(local.List().size() + Errors().size(), 4u);
  EXPECT_EQ(local.Exists("a") && local.Read("a") != local.Read("A"), !kWindows);
}

TEST_P(RelayedTrees, NothingIsLostInSilence) {
  MakeChain(remote);
  local.Write("down/s", "a file in the folder's place");
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down"), "t", 0), SFTP_ERR_LOCAL_PATH);
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down/s/below"), "t", 1), SFTP_ERR_LOCAL_PATH);

  // Permissions would not stop root, but a folder that is gone cannot be read either.
  MakeChain(local);
  client.on.LoopItem = [&](char*, char*, uint32_t, int*) { local.Shell("rm -rf t/s"); };
  EXPECT_NE(Run(Sftp_PutFiles, local.Local("t"), ".", 0), SFTP_OK);
  EXPECT_EQ(client.Count("LoopError"), 1u);
  client.on.LoopItem = nullptr;

  const std::string longName(300, 'n');
  SetRules("READDIR 1 " + Listing({Entry(longName)}));
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_ERR_SERVER);
  EXPECT_THAT(Requests("REMOVE"), ElementsAre("REMOVE t/" + longName));

  remote.Shell("mkdir links; ln -s nowhere links/dangling");
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("links"), "links", 0), SFTP_ERR_SERVER);
  EXPECT_EQ(Items(), "link:links/dangling file:links/dangling error:30018");
}

TEST_P(RelayedTrees, ALinkAboveTheBaseIsFollowedOnce) {
  remote.Write("top/other", "");
  remote.Shell("mkdir top/base; ln -s .. top/base/up");
  EXPECT_EQ(Run(Sftp_LoopFiles, "top/base", 0), SFTP_OK);
  // The base is shown where the link leads back to it, but not walked a second time.
  EXPECT_EQ(Items(), "link:top/base/up file:top/base/up/other dir:top/base/up/base");

  SetRules("OPENDIR 2 status 3");
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local(), "top/base", 0), SFTP_ERR_IS_DIRECTORY);
  EXPECT_EQ(Items(), "link:top/base/up file:top/base/up error:30019");
  EXPECT_THAT(local.List(), testing::IsEmpty());
}

// Without its target, where a link leads cannot be told; a folder needs none.
TEST_P(RelayedTrees, ALinkWhoseTargetIsNotToldIsNotOpened) {
  MakeChain(remote);
  remote.Write("outside/e", "e");
  remote.Shell("ln -s ../outside t/l");
  SetRules("READLINK * status 8");
  GoOnAfterErrors();
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down"), "t", 0), SFTP_OK);
  EXPECT_EQ(Items(), "file:t/a dir:t/s file:t/s/b dir:t/s/u file:t/s/u/c link:t/l error:30018");
  EXPECT_EQ(client.Last("LoopError").texts[2], "Server returned an error: Operation unsupported");
  EXPECT_EQ(Compare("down", "t"), "Only in " + remote.Remote("t") + ": l\n");
}

TEST_P(RelayedTrees, ALocalLinkBackUpIsNotEntered) {
  MakeChain(local);
  local.Shell("ln -s .. t/s/u/loop");
  EXPECT_EQ(Run(Sftp_PutFiles, local.Local("t"), ".", 0), SFTP_OK);
  EXPECT_EQ(Items(), "file:./a dir:./s file:./s/b dir:./s/u file:./s/u/c dir:./s/u/loop");
}

// Together the names are more than a Buffer holds.
TEST_P(RelayedTrees, LongRunsOfItemsNeedNoStack) {
  uintptr_t lowest = UINTPTR_MAX, highest = 0;
  client.on.Any = [&](const Event&) {
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    lowest = std::min(lowest, frame);
    highest = std::max(highest, frame);
  };
  SetRules("READDIR 1-60 " + Listing(Lines(200, Entry(std::string(1000, 'n')))));
  EXPECT_EQ(Run(Sftp_LoopFiles, ".", 0), SFTP_OK);
  EXPECT_EQ(client.Count("LoopItem"), 12'000u);

  local.Shell("touch {1..2000}");
  GoOnAfterErrors();
  client.on.LoopItem = [](char* localPath, char*, uint32_t, int*) { *localPath = '\0'; };
  EXPECT_EQ(Run(Sftp_PutFiles, local.Local(), ".", 0), SFTP_OK);
  EXPECT_EQ(Errors(), std::vector<uint32_t>(2000, SFTP_ERR_LOCAL_PATH));
  EXPECT_LT(highest - lowest, 200'000u);
}

TEST_P(RelayedTrees, ALostConnectionEndsTheWalkWhateverLoopErrorSays) {
  const auto expectLoss = [&](uint32_t result) {
    EXPECT_EQ(result, SFTP_ERR_DISCONNECTED);
    EXPECT_THAT(client.Trace(), testing::EndsWith("Done(30027) Disconnected"));
    EXPECT_EQ(client.Count("Disconnected"), 1u);
    SetRules("");
    Connect(server);
    ExpectCleanSession();
  };
  MakeChain(remote);
  remote.Shell("ln -s a t/link");
  GoOnAfterErrors();
  for (const char* rule : {"READ 1 cut", "READDIR 3 cut", "STAT 4 cut"}) {
    SCOPED_TRACE(rule);
    SetRules(rule);
    expectLoss(Run(Sftp_GetFiles, local.Local(), "t", 0));
  }
  SetRules("MKDIR 2 cut");
  expectLoss(Run(Sftp_PutFiles, local.Local(), ".", 0));
  SetRules("RMDIR 1 cut");
  expectLoss(Run(Sftp_DeleteFiles, "s", 0));

  // Between two items no operation is running.
  client.on.LoopItem = [&](char*, char*, uint32_t, int*) { Sftp_Disconnect(client); };
  expectLoss(Run(Sftp_LoopFiles, "t", 0));
}

TEST_P(RelayedTrees, AnAbortFromAnyEventStopsTheWalk) {
  MakeChain(remote);
  for (const std::string name : {"LoopItem", "Progress", "StateChange"}) {
    SCOPED_TRACE(name);
    client.on.Any = [&](const Event& event) {
      if (event.name == name) Sftp_Abort(client);
    };
    EXPECT_EQ(Run(Sftp_GetFiles, local.Local(), "t", 0), SFTP_ERR_ABORTED);
    EXPECT_THAT(Errors(), ElementsAre(SFTP_ERR_ABORTED));
    EXPECT_FALSE(local.Exists("s/b"));
    client.on.Any = nullptr;
    ExpectCleanSession();
  }
  client.on.LoopItem = [&](char*, char*, uint32_t, int*) { Sftp_Abort(client); };
  EXPECT_EQ(Run(Sftp_DeleteFiles, "t", 0), SFTP_ERR_ABORTED);
  EXPECT_THAT(Requests("REMOVE"), IsEmpty());
}

TEST_P(RelayedTrees, LoopItemMayRunAnOperationButNoSecondWalk) {
  MakeChain(remote);
  GoOnAfterErrors();
  client.on.LoopItem = [&](char*, char*, uint32_t type, int*) {
    EXPECT_EQ(Sftp_LoopFiles(client, "t", 0), SFTP_ERR_BUSY);
    if (type != SFTP_ITEM_DIRECTORY) return;
    Sftp_MakeDir(client, "once");
    EXPECT_TRUE(!GetParam().blocking || remote.Exists("once"));
  };
  EXPECT_EQ(Run(Sftp_GetFiles, local.Local("down"), "t", 0), SFTP_OK);
  EXPECT_EQ(Items(), "file:t/a dir:t/s file:t/s/b dir:t/s/u error:30018 file:t/s/u/c");
  EXPECT_EQ(Compare("down", "t"), "");
}

}  // namespace
}  // namespace kestorin::test
