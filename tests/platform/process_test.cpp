#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_script;

// Both streams go to the log after what it held, stdin is /dev/null, no pipe
// is handed out, and a descriptor the caller left inheritable stays out.
TEST(ChildProcessOptions, OutputAppendedToLog) {
  TempDir dir;
  fs::path log = dir / "out.log";
  testing::write_file(log, "earlier\n");
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(stray, 3);
  write_script(dir / "tool.sh",
               "echo to-out; echo to-err >&2; read x || echo no-input\n"
               "[ -e /proc/self/fd/$1 ] && echo leaked || echo closed");
  std::vector<std::string> args{std::to_string(stray)};
  for (int run = 0; run < 2; ++run) {
    auto child = ChildProcess::spawn(dir / "tool.sh", args, {.log_file = log});
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_EQ(child->fd(Stream::out), -1);
    EXPECT_EQ(child->fd(Stream::err), -1);
    EXPECT_EQ(pump_output(*child, std::chrono::milliseconds(10), {}, [] { return true; }),
              PumpEnd::closed);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->success());
  }
  ::close(stray);
  EXPECT_EQ(read_file(log),
            "earlier\n"
            "to-out\nto-err\nno-input\nclosed\n"
            "to-out\nto-err\nno-input\nclosed\n");
}

// The working folder is the one given, also for finding a relative program;
// the caller's own stays as it was.
TEST(ChildProcessOptions, WorkingFolder) {
  TempDir dir;
  fs::create_directory(dir / "work");
  write_script(dir / "work" / "tool.sh", "pwd");
  fs::path before = fs::current_path();
  auto child = ChildProcess::spawn("./tool.sh", {},
                                   {.log_file = dir / "out.log", .working_dir = dir / "work"});
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(read_file(dir / "out.log"), (dir / "work").string() + "\n");
  EXPECT_EQ(fs::current_path(), before);

  // With pipes (the default) the folder applies the same way.
  auto piped = ChildProcess::spawn(dir / "work" / "tool.sh", {}, {.working_dir = dir / "work"});
  ASSERT_TRUE(piped);
  std::string out;
  pump_output(
      *piped, std::chrono::milliseconds(10),
      [&](Stream s, std::string_view bytes) {
        if (s == Stream::out) out += bytes;
      },
      [] { return true; });
  ASSERT_TRUE(piped->wait());
  EXPECT_EQ(out, (dir / "work").string() + "\n");
}

// Entries put in the environment replace the caller's of their name and
// leave the others; without entries the child has the caller's as it is.
TEST(ChildProcessOptions, EnvironmentEntries) {
  TempDir dir;
  write_script(dir / "tool.sh",
               "echo \"${QUILLORY_TEST_KEPT-unset} ${QUILLORY_TEST_SET-unset} "
               "${QUILLORY_TEST_NEW-unset}\"");
  ::setenv("QUILLORY_TEST_KEPT", "kept", 1);
  ::setenv("QUILLORY_TEST_SET", "caller's", 1);
  auto output_of = [&](const SpawnOptions& options) {
    auto child = ChildProcess::spawn(dir / "tool.sh", {}, options);
    EXPECT_TRUE(child) << child.error().message();
    std::string out;
    if (!child) return out;
    pump_output(
        *child, std::chrono::milliseconds(10),
        [&](Stream s, std::string_view bytes) {
          if (s == Stream::out) out += bytes;
        },
        [] { return true; });
    EXPECT_TRUE(child->wait());
    return out;
  };
  EXPECT_EQ(output_of({.environment = {"QUILLORY_TEST_SET=a=b", "QUILLORY_TEST_NEW="}}),
            "kept a=b \n");
  EXPECT_EQ(output_of({}), "kept caller's unset\n");
  ::unsetenv("QUILLORY_TEST_KEPT");
  ::unsetenv("QUILLORY_TEST_SET");
}

// A log or folder that cannot be used is the start's error; nothing runs.
TEST(ChildProcessOptions, UnusableLogOrFolder) {
  TempDir dir;
  write_script(dir / "tool.sh", "touch \"$0.ran\"");
  struct Case {
    SpawnOptions options;
    std::errc error;
  };
  const std::vector<Case> cases = {
      {{.log_file = dir / "missing" / "out.log"}, std::errc::no_such_file_or_directory},
      {{.working_dir = dir / "missing"}, std::errc::no_such_file_or_directory},
  };
  for (const Case& c : cases) {
    auto child = ChildProcess::spawn(dir / "tool.sh", {}, c.options);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), std::make_error_code(c.error));
  }
  EXPECT_FALSE(fs::exists(dir / "tool.sh.ran"));
}

}  // namespace
}  // namespace quillory::platform
