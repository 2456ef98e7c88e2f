// The cgroup CPU quota, read from systems laid out in a temporary folder.
#include "platform/cpu_quota.hpp"

#include <gtest/gtest.h>

#include <map>

#include "support/temp_dir.hpp"

namespace quillory::platform {
namespace {

// The quotient is rounded up, so 150'000 of 100'000 gives 2 processors and even a quota of 1 gives
// 1, never 0. A quota of zero or less, or a period of zero, means no limit.
TEST(CpuQuota, ProcessorsForAQuota) {
  struct Case {
    long long quota, period;
    std::optional<unsigned> processors;
  };
  for (const Case& c : std::vector<Case>{{200'000, 100'000, 2u},
                                         {150'000, 100'000, 2u},
                                         {50'000, 100'000, 1u},
                                         {1, 100'000, 1u},
                                         {-1, 100'000, std::nullopt},
                                         {0, 100'000, std::nullopt},
                                         {100'000, 0, std::nullopt}}) {
    SCOPED_TRACE(c.quota);
    EXPECT_EQ(processors_for_quota(c.quota, c.period), c.processors);
  }
}

// The fourth field is the part of the hierarchy that is mounted and the fifth is where it is
// mounted. With "/" as the root, the process's cgroup path is appended to the mount point
// unchanged.
constexpr std::string_view kHostV2 = "30 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
// Several mounts compete here. The quota has to come from the line whose options name cpu, not
// from the memory controller or the cgroup2 mount beside it.
constexpr std::string_view kHostV1 =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

TEST(CpuQuota, LimitOfTheProcesssCgroups) {
  struct Case {
    std::string_view name;
    std::string_view mountinfo;
    std::string_view cgroup;
    std::map<std::string, std::string> files;  // below the fake root
    std::optional<unsigned> limit;
  };
  // With a parent quota the smallest result wins: 400'000 / 100'000 = 4 for the job and 1 for its
  // parent give 1. In the container case the mount root /box equals the process's path, so nothing
  // is left to append and cpu.max is read at the mount point itself.
  const std::vector<Case> cases = {
      {"v2 quota on the process's cgroup",
       kHostV2,
       "0::/box/job\n",
       {{"sys/fs/cgroup/box/job/cpu.max", "150000 100000\n"}},
       2u},
      {"v2 without a quota",
       kHostV2,
       "0::/box\n",
       {{"sys/fs/cgroup/box/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 quota on a parent is smaller",
       kHostV2,
       "0::/box/job\n",
       {{"sys/fs/cgroup/box/job/cpu.max", "400000 100000\n"},
        {"sys/fs/cgroup/box/cpu.max", "100000 100000\n"}},
       1u},
      {"v2 inside a container, whose mount is its own cgroup",
       "50 40 0:26 /box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/box\n",
       {{"sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3u},
      {"v1 quota of the cpu controller",
       kHostV1,
       "4:memory:/x\n2:cpu,cpuacct:/slice\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/slice/cpu.cfs_quota_us", "250000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/slice/cpu.cfs_period_us", "100000\n"}},
       3u},
      {"v1 without a quota",
       kHostV1,
       "2:cpu,cpuacct:/\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"an unreadable quota counts as none",
       kHostV2,
       "0::/\n",
       {{"sys/fs/cgroup/cpu.max", "lots\n"}},
       std::nullopt},
      {"no cgroup file", kHostV2, "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no quota file of an earlier case is found by a later
    // one.
    testing::TempDir root;
    testing::write_file(root / "proc/self/mountinfo", c.mountinfo);
    // An empty text stands for a file that does not exist, not for an empty file.
    if (!c.cgroup.empty()) testing::write_file(root / "proc/self/cgroup", c.cgroup);
    for (const auto& [path, text] : c.files) testing::write_file(root / path, text);
    EXPECT_EQ(cgroup_processor_limit(root.path()), c.limit);
  }
}

}  // namespace
}  // namespace quillory::platform
