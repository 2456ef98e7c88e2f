/*
 * Checks how a line travels from a logger, looked up by target name, through a filter to the
 * outputs that exist at that moment: an in-memory capture, standard output, or a bounded set of
 * files. An output takes lines from its construction until its destruction, so the tests end one
 * with an inner block and then log again. Loggers are shared by name, and one fetched earlier
 * still reaches an output made later.
 */
#include "util/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace quillory::util {
namespace {

using spdlog::level::level_enum;
using ::testing::ElementsAre;

TEST(Log, FilterPassesInfoAndAboveOfOurTargetsOnly) {
  // A logger made before the capture must still reach it.
  auto write = get_logger("quillory_lib::pipeline::x");
  LogCapture capture;

  write->info("frames kept: {} of {}", 12, 40);
  write->debug("not written");
  write->trace("not written");
  get_logger("other::x")->info("not written");
  // The root name must end at a :: boundary, so quillory_libx is a foreign target although it
  // starts with the same letters.
  get_logger("quillory_libx::y")->error("not written");
  get_logger("quillory_lib")->warn("root warns");
  get_logger("quillory_lib::ai::router")->error("router fails");

  EXPECT_THAT(
      capture.lines(),
      ElementsAre(LogLine{"quillory_lib::pipeline::x", level_enum::info, "frames kept: 12 of 40"},
                  LogLine{"quillory_lib", level_enum::warn, "root warns"},
                  LogLine{"quillory_lib::ai::router", level_enum::err, "router fails"}));
}

TEST(Log, OneLoggerPerTargetEvenWhenRacing) {
  std::array<std::shared_ptr<spdlog::logger>, 8> got;
  {
    // Leaving this block joins the threads, since jthread joins in its destructor, so the slots
    // are filled before they are compared. Each thread writes only its own slot, which leaves the
    // lookup as the part that races.
    std::vector<std::jthread> threads;
    for (auto& slot : got)
      threads.emplace_back([&slot] { slot = get_logger("quillory_lib::race"); });
  }
  for (const auto& logger : got) EXPECT_EQ(logger, got[0]);
  EXPECT_EQ(get_logger("quillory_lib::race"), got[0]);
}

TEST(Log, CaptureEndsWithItsLifetime) {
  auto log = get_logger("quillory_lib::jobs::worker");
  LogCapture outer;
  {
    LogCapture inner;
    log->info("both see this");
    EXPECT_EQ(inner.lines().size(), 1u);
  }
  log->info("only outer");
  EXPECT_EQ(outer.lines().size(), 2u);
}

TEST(Log, StdoutLinesCarryTimeLevelTargetAndMessage) {
  ::testing::internal::CaptureStdout();
  {
    LogToStdout out(LogColour::off);
    get_logger("quillory_lib::pipeline::x")->info("hello {}", 7);
    get_logger("other::x")->info("hidden");
  }
  get_logger("quillory_lib::pipeline::x")->info("after the output is gone");
  const std::string text = ::testing::internal::GetCapturedStdout();

  // "2024-01-02T03:04:05.123456Z info quillory_lib::pipeline::x: hello 7\n"
  const std::string tail = " info quillory_lib::pipeline::x: hello 7\n";
  // The time stamp fills indexes 0 to 26. The exact length also shows that neither the hidden line
  // nor the one logged after the block was printed, and the fatal check keeps substr(27) from
  // throwing on a short text.
  ASSERT_EQ(text.size(), 27 + tail.size()) << text;
  EXPECT_EQ(text.substr(27), tail);
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text[26], 'Z');
}

TEST(Log, StdoutColoursTheLevelUnlessNoColorIsSet) {
  ::testing::internal::CaptureStdout();
  {
    LogToStdout out(LogColour::on);
    get_logger("quillory_lib::pipeline::x")->info("hello");
  }
  const std::string text = ::testing::internal::GetCapturedStdout();
  ASSERT_GT(text.size(), 27u) << text;
  EXPECT_EQ(text.substr(27), " \x1b[32minfo\x1b[m quillory_lib::pipeline::x: hello\n");

  struct Case {
    const char* no_color;  // null: unset
    LogColour colour;
  };
  const char* saved = std::getenv("NO_COLOR");
  // Copied because the setenv calls below may invalidate the pointer from getenv; from here on,
  // saved is only tested for null.
  const std::string kept = saved ? saved : "";
  // What counts is that there is text, not what it says: "0" turns colour off just as "1" does,
  // while empty text acts like unset.
  for (const Case& c : {Case{nullptr, LogColour::on}, Case{"", LogColour::on},
                        Case{"1", LogColour::off}, Case{"0", LogColour::off}}) {
    SCOPED_TRACE(c.no_color ? c.no_color : "unset");
    if (c.no_color) {
      setenv("NO_COLOR", c.no_color, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    // A fatal assertion here would return before NO_COLOR is put back.
    EXPECT_EQ(log_colour_from_environment(), c.colour);
  }
  if (saved) {
    setenv("NO_COLOR", kept.c_str(), 1);
  } else {
    unsetenv("NO_COLOR");
  }
}

// The log in the data folder: every line that passes the filter, in the
// standard output's form, written at once; past its size the file moves up
// a number, and only the newest few stay.
TEST(Log, TheLogFileKeepsTheNewestLinesWithinItsBound) {
  quillory::testing::TempDir dir;
  const auto file = dir / "logs" / "quillory.log";  // the folder is made
  constexpr size_t kBytes = 4000;
  {
    LogToFile to_file(file, kBytes, 2);
    get_logger("quillory_lib::sidecar::server")->warn("whisper-server exited during startup");
    get_logger("other::x")->warn("not written");
    // Read while to_file still exists, so the line has to reach the file without waiting for a
    // close.
    const auto first = quillory::testing::read_file(file);
    EXPECT_NE(first.find(" warning quillory_lib::sidecar::server: whisper-server exited during "
                         "startup\n"),
              std::string::npos)
        << first;
    EXPECT_EQ(first.find("not written"), std::string::npos);
    // Each line is 60 bytes, 27 of time stamp and 33 of text, so 400 of them make 24000 against
    // the 12000 that three files may hold. The oldest must be dropped.
    for (int i = 0; i < 400; ++i) get_logger("quillory_lib::x")->info("line {:04}", i);
  }
  get_logger("quillory_lib::x")->info("after the file was let go");
  const auto newest = quillory::testing::read_file(file);
  EXPECT_NE(newest.find("line 0399\n"), std::string::npos);
  EXPECT_EQ(newest.find("after the file was let go"), std::string::npos);
  for (const char* name : {"quillory.log", "quillory.1.log", "quillory.2.log"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(dir / "logs" / name));
    EXPECT_LE(std::filesystem::file_size(dir / "logs" / name), kBytes);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "logs" / "quillory.3.log"));
}

// A log file that cannot be made leaves the other outputs as they were.
TEST(Log, ALogFileThatCannotBeOpenedIsLeftOutWithAWarning) {
  quillory::testing::TempDir dir;
  quillory::testing::write_file(dir / "logs", "a file where the folder would be");
  // Made before LogToFile, which warns while it is being constructed; the capture must already be
  // listening to hold that warning as lines[0].
  LogCapture capture;
  {
    LogToFile to_file(dir / "logs" / "quillory.log");
    get_logger("quillory_lib::x")->info("still logged");
  }
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, level_enum::warn);
  EXPECT_TRUE(lines[0].message.starts_with("the log is not written to ")) << lines[0].message;
  EXPECT_EQ(lines[1].message, "still logged");
}

}  // namespace
}  // namespace quillory::util
