// Progress lines of a real ffmpeg run, read as the audio stage reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/common/proc.hpp"
#include "pipeline/intake/progress_time.hpp"

namespace quillory::pipeline {
namespace {

TEST(ProgressTimeMedia, PositionsOfAFiveSecondToneRiseToItsEnd) {
  std::vector<int64_t> positions;
  // The "-progress pipe:1" option sends the progress lines to standard output, and "-loglevel
  // error" with "-nostats" leaves only errors on standard error, so stderr_tail explains a failed
  // run.
  const ProcessRequest request{
      "/usr/bin/ffmpeg",
      {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-f",
       "lavfi", "-i", "sine=duration=5", "-f", "null", "-"},
      CaptureStdout::no};
  auto out = run_process(request,
                         [&](std::string_view line) {
                           // Lines of other keys parse to nullopt and are skipped.
                           if (auto ms = parse_progress_time(line)) positions.push_back(*ms);
                         },
                         {});
  ASSERT_TRUE(out) << out.error().text();
  ASSERT_TRUE(out->success) << out->stderr_tail;
  ASSERT_FALSE(positions.empty());
  for (std::size_t i = 1; i < positions.size(); ++i) {
    // Equal neighbours are allowed, because ffmpeg reports one position under both out_time_us and
    // out_time_ms.
    EXPECT_LE(positions[i - 1], positions[i]) << "at " << i;
  }
  EXPECT_NEAR(static_cast<double>(positions.back()), 5000.0, 100.0);
}

}  // namespace
}  // namespace quillory::pipeline
