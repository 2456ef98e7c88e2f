/*
 * Pins the estimate of disk space for a video of a given length, and the sentence shown when the
 * disk holding the target folder has less than that. A fixed list of disks replaces the machine's
 * own, so the results do not depend on where the tests run.
 */
#include "sidecar/disk_space.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "platform/disks.hpp"

namespace quillory::sidecar {
namespace {

TEST(DiskSpace, BytesNeededForVideo) {
  struct Case {
    std::int64_t duration_ms;
    std::uint64_t bytes;
  };
  // The estimate is 1 GiB plus 1 GiB per hour: 5,400,000 ms is 1.5 hours, so 2.5 GiB or
  // 2,684,354,560 bytes. A negative length counts as zero, and a result too large for 64 bits
  // stops at the maximum.
  const std::array<Case, 5> cases = {{
      {-5'000, 1'073'741'824},
      {0, 1'073'741'824},
      {5'400'000, 2'684'354'560},
      {7'200'000, 3'221'225'472},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration_ms);
    EXPECT_EQ(bytes_needed_for_video(c.duration_ms), c.bytes);
  }
}

TEST(DiskSpace, CheckForVideo) {
  struct Case {
    std::string_view name;
    std::vector<platform::DiskInfo> disks;
    std::int64_t duration_ms;
    std::optional<std::string> sentence;
  };
  // Sentences use decimal gigabytes, so 3,221,225,472 bytes reads as 3.2 GB. Free space equal to
  // the need passes, and so does a folder that no listed disk contains.
  const std::vector<Case> cases = {
      {"too little room",
       {{"/", 2e9, 5e11}},
       7'200'000,
       "Not enough free disk space: this video needs about 3.2 GB and only 2.0 GB is free on /. "
       "Free up some space and retry."},
      {"the folder's own disk counts",
       {{"/", 1e12, 2e12}, {"/srv/jobs", 2.5e9, 1e10}},
       5'400'000,
       "Not enough free disk space: this video needs about 2.7 GB and only 2.5 GB is free on "
       "/srv/jobs. Free up some space and retry."},
      {"exactly enough", {{"/", 3'221'225'472.0, 1e12}}, 7'200'000, std::nullopt},
      {"plenty", {{"/", 1e12, 2e12}}, 7'200'000, std::nullopt},
      {"no disk found", {{"/elsewhere", 0, 1e9}}, 7'200'000, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FixedDiskList disks(c.disks);
    EXPECT_EQ(check_disk_space_for_video(disks, "/srv/jobs/0b5e/x", c.duration_ms), c.sentence);
  }
}

}  // namespace
}  // namespace quillory::sidecar
