#include "platform/sysinfo.hpp"

#include <gtest/gtest.h>
#include <sched.h>

namespace quillory::platform {
namespace {

// The count follows the affinity mask, as taskset or a container narrows it.
TEST(UsableProcessors, FollowTheAffinityMask) {
  cpu_set_t before;
  CPU_ZERO(&before);
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_GE(usable_processors(), 1u);
  EXPECT_LE(usable_processors(), static_cast<unsigned>(CPU_COUNT(&before)));

  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_processors(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
}

// A cgroup quota holds the count below the mask; an unknown mask takes it.
TEST(UsableProcessors, HeldToTheQuota) {
  struct Case {
    unsigned allowed;
    std::optional<unsigned> quota;
    unsigned usable;
  };
  for (const Case& c : std::vector<Case>{
           {8, std::nullopt, 8}, {8, 2u, 2}, {2, 8u, 2}, {0, 3u, 3}, {0, std::nullopt, 0}}) {
    SCOPED_TRACE(c.allowed);
    EXPECT_EQ(usable_processors(c.allowed, c.quota), c.usable);
  }
}

}  // namespace
}  // namespace quillory::platform
