// Resolving a path from what READLINK says of its names.
#include "sftp/remote_path.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include <kestorin/sftp.h>

namespace kestorin {
namespace {

// The server's links by their real paths; any other name is no link.
using Links = std::map<std::string, std::string>;

// Plays the server for one resolution. When Continue asks for a name, the answer is looked up in
// links and stored in told, where the next Continue finds it through known. An empty result means
// that the resolution failed.
std::optional<std::string> Resolved(const Links& links, std::string from, std::string_view path) {
  std::map<std::string, std::optional<std::string>> told;
  PathResolution resolution(std::move(from), path);
  size_t lookups = 0;
  const auto known = [&](const std::string& asked) {
    if (++lookups > 1000) throw std::runtime_error("a resolution without end");
    const auto found = told.find(asked);
    // A null pointer means that nothing has been told of the name yet; a pointer to an empty
    // optional means that it is known to be no link. Pointers into a std::map stay valid as
    // further answers are added.
    return found == told.end() ? nullptr : &found->second;
  };
  // This bounds the number of questions, while the count in known bounds the lookups, so a loop
  // inside a single Continue ends as well.
  for (int asks = 0; asks < 100; ++asks) {
    switch (resolution.Continue(known)) {
      case PathResolution::Progress::kDone:
        return resolution.Path();
      case PathResolution::Progress::kFailed:
        return std::nullopt;
      case PathResolution::Progress::kAsk:
        const auto link = links.find(resolution.Asked());
        told[resolution.Asked()] =
            link == links.end() ? std::nullopt : std::optional<std::string>(link->second);
    }
  }
  ADD_FAILURE() << "asks without end";
  return std::nullopt;
}

// A relative target counts from the directory that holds the link: "/a/b/t/r" to "../../.." climbs
// from "/a/b/t" to "/", and climbing further stays there. In the "mid" case "self/a0" leads
// through "self", which is "/t" again, to "/t/a0". The last case never finishes, since "a" becomes
// "a/x" and leaves one more "x" behind on each round.
TEST(PathResolution, FollowsEachLinkAndEndsOnALoop) {
  const struct {
    Links links;
    std::string from, path;
    std::optional<std::string> result;
  } cases[] = {
      {{}, "/t", "a/./b//", "/t/a/b"},
      {{}, "/", "..", "/"},
      {{}, "/t", "../../..", "/"},
      {{}, "/t", "/u/../v", "/v"},
      {{{"/t/r", "/"}}, "/t", "r", "/"},
      {{{"/a/b/t/r", "../../.."}}, "/a/b/t", "r", "/"},
      {{{"/a/b/t/r", "../../../../.."}}, "/a/b/t", "r/a", "/a"},
      {{{"/t/par", ".."}}, "/t", "par/t", "/t"},
      {{{"/t/a0/back", "../a0"}}, "/t/a0", "back", "/t/a0"},
      {{{"/t/c1", "c2"}, {"/t/c2", "."}}, "/t", "c1", "/t"},
      {{{"/t/abs", "/t"}}, "/u", "/t/abs/x", "/t/x"},
      {{{"/t/mid", "self/a0"}, {"/t/self", "."}}, "/t", "mid", "/t/a0"},
      {{{"/t/a", "b"}, {"/t/b", "a"}}, "/t", "a", std::nullopt},
      {{{"/t/a", "a/x"}}, "/t", "a", std::nullopt},
  };
  for (const auto& [links, from, path, result] : cases) {
    SCOPED_TRACE(from + " " + path);
    EXPECT_EQ(Resolved(links, from, path), result);
  }
}

TEST(PathResolution, AsksOnlyOfWhatItHasNotBeenTold) {
  PathResolution resolution("/t", "a/b");
  std::optional<std::string> noLink;
  // With nothing told, the first name below the starting directory is asked for; "/t" itself is
  // taken as it is.
  ASSERT_EQ(resolution.Continue([](const std::string&) { return nullptr; }),
            PathResolution::Progress::kAsk);
  EXPECT_EQ(resolution.Asked(), "/t/a");
  // The same object carries on from where it stopped. As "a" and "b" are now both known to be no
  // links, it finishes without another question.
  EXPECT_EQ(resolution.Continue([&](const std::string&) { return &noLink; }),
            PathResolution::Progress::kDone);
  EXPECT_EQ(resolution.Path(), "/t/a/b");
}

// A missing file or a denied permission says nothing about whether the name is a link, and neither
// does success without a name, so these stay untold.
TEST(ReadLinkAnswer, OnlyARefusalForNoLinkShowsNone) {
  const struct {
    bool named;
    uint32_t status;
    LinkAnswer answer;
  } cases[] = {
      {true, SFTP_STATUS_OK, LinkAnswer::kLink},
      {false, SFTP_STATUS_FAILURE, LinkAnswer::kNoLink},
      {false, SFTP_STATUS_BAD_MESSAGE, LinkAnswer::kNoLink},
      {false, SFTP_STATUS_UNSUPPORTED, LinkAnswer::kUnsupported},
      {false, SFTP_STATUS_OK, LinkAnswer::kUntold},
      {false, SFTP_STATUS_NO_SUCH_FILE, LinkAnswer::kUntold},
      {false, SFTP_STATUS_PERMISSION_DENIED, LinkAnswer::kUntold},
  };
  for (const auto& [named, status, answer] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(ReadLinkAnswer(named, status), answer);
  }
}

}  // namespace
}  // namespace kestorin
