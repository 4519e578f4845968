// What a server can make a walk remember.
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

}  // namespace
}  // namespace kestorin
