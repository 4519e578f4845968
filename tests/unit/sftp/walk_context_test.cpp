// What a server can make a walk remember, and where it has been.
#include "sftp/walk_context.h"

#include <gtest/gtest.h>

namespace kestorin {
namespace {

TEST(WalkContext, ThePathsOfFollowedLinksCountTowardsTheQueueLimit) {
  SftpWalkContext walk(WALK_LOOP, {}, {}, 0);
  walk.OpenPlace(std::string(Buffer::kMaxString, 'x'));
  const auto queueAGigabyte = [&] {
    for (int i = 0; i < 4096; ++i) walk.AddListed("name", {});
  };
  EXPECT_THROW(queueAGigabyte(), Outcome);
}

// Each step down opens a directory: at the real path of a followed link, or, given as a name
// with a leading "=", as a plain directory below the last one.
TEST(WalkContext, TellsTheDirectoriesThatTheWalkIsInsideOf) {
  const struct {
    std::vector<std::string> steps;
    std::optional<std::string> holder;
    std::vector<std::string> inside, outside;
  } cases[] = {
      {{"/"}, "/", {"/"}, {"/t", ""}},
      {{"/", "=t", "=u"}, "/t/u", {"/", "/t", "/t/u"}, {"/u", "/t/u/v"}},
      {{"/t", "/"}, "/", {"/", "/t"}, {"/u"}},
      {{"/a/t", "/a", "=t"}, "/a/t", {"/a", "/a/t"}, {"/a/u", "/a/t/t"}},
  };
  for (const auto& [steps, holder, inside, outside] : cases) {
    SCOPED_TRACE(steps.back());
    SftpWalkContext walk(WALK_LOOP, {}, {}, 0);
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i].starts_with('=')) {
        walk.OpenPlace();
      } else {
        walk.OpenPlace(steps[i]);
      }
      const bool plain = i + 1 < steps.size() && steps[i + 1].starts_with('=');
      walk.AddListed(plain ? steps[i + 1].substr(1) : "x", {});
      ASSERT_TRUE(walk.TakeNextItem());
    }
    EXPECT_EQ(walk.HolderPath(), holder);
    for (const std::string& path : inside) EXPECT_TRUE(walk.LeadsBack(path)) << path;
    for (const std::string& path : outside) EXPECT_FALSE(walk.LeadsBack(path)) << path;
  }
}

}  // namespace
}  // namespace kestorin
