// The process runner with a real, endless ffmpeg run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "jobs/control.hpp"
#include "pipeline/common/proc.hpp"
#include "platform/process_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quillory::pipeline {
namespace {

using Steady = std::chrono::steady_clock;

TEST(ProcessRunMedia, CancelDuringFfmpegEndsTheGroupPromptly) {
  testing::TempDir dir;
  // The fixture starts ffmpeg as a grandchild, as a wrapper program would;
  // its progress reports on stdout prove it is running when the stop comes.
  auto fixture = dir / "wrapper.sh";
  testing::write_script(fixture, R"(echo "leader $$"
/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -progress pipe:1 \
  -f lavfi -i testsrc -f null - &
echo "child $!"
wait)");
  jobs::JobControl control;
  pid_t leader = 0;
  pid_t ffmpeg = 0;
  Steady::time_point cancelled_at{};
  auto out = run_process(
      {fixture, {}, CaptureStdout::no},
      [&](std::string_view line) {
        if (line.starts_with("leader ")) leader = std::stoi(std::string(line.substr(7)));
        if (line.starts_with("child ")) ffmpeg = std::stoi(std::string(line.substr(6)));
        if (line.starts_with("progress=") && !control.stop_requested()) {
          cancelled_at = Steady::now();
          control.request_cancel();
        }
      },
      control.cancel_token());
  auto returned_at = Steady::now();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), jobs::StageError::interrupted());
  // Ten times the 400 ms a stop may take; ffmpeg's source never ends.
  EXPECT_LT(returned_at - cancelled_at, std::chrono::seconds(4));
  ASSERT_GT(leader, 0);
  ASSERT_GT(ffmpeg, 0);
  EXPECT_TRUE(testing::process_ends(ffmpeg));
  EXPECT_TRUE(testing::group_ends(leader));
}

}  // namespace
}  // namespace quillory::pipeline
