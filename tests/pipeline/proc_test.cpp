/*
 * Runs real shell scripts through run_process and compares the kept output, the lines given to the
 * callback, the exit status and the errors with fixed expectations. A test writes its script
 * through the fixture class, which puts it in a temporary directory, and passes a cancel token:
 * guard_token() where the run should end by itself, a JobControl's token where the stop is the
 * subject. The standard output and error of a script have no fixed order between them, so tests
 * that collect lines from both sort them first. The last test holds the fake runner to the same
 * output as the real one.
 */
#include "pipeline/common/proc.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "jobs/control.hpp"
#include "pipeline/fake_process_runner.hpp"
#include "platform/process_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quillory::pipeline {
namespace {

using quillory::testing::group_ends;
using quillory::testing::process_ends;
using quillory::testing::TempDir;
using quillory::testing::write_script;

// Ends a run that would otherwise hang the test (a blocked child), so the
// failure shows as an unexpected interruption instead of a time-out.
util::CancelToken guard_token() {
  // The deadline is fixed when the token is made, not when it is polled, so each run needs a token
  // of its own to get the full 60 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  return util::CancelToken([deadline] { return std::chrono::steady_clock::now() > deadline; });
}

constexpr std::string_view kFiftyLines = R"(i=1
while [ $i -le 50 ]; do echo "line $i" >&2; i=$((i+1)); done
exit 1)";

std::string lines_from(int first, int last) {
  std::string out;
  for (int i = first; i <= last; ++i) out += (i > first ? "\nline " : "line ") + std::to_string(i);
  return out;
}

class ProcessRunTest : public ::testing::Test {
 protected:
  // The counter gives each script its own file. GoogleTest builds a new fixture object for each
  // test, so a test's first script is always fixture0.sh, a name that some expected error texts
  // contain.
  std::filesystem::path script(std::string_view body, mode_t mode = 0755) {
    auto path = dir_ / ("fixture" + std::to_string(count_++) + ".sh");
    write_script(path, body, mode);
    return path;
  }
  TempDir dir_;
  int count_ = 0;
};

TEST_F(ProcessRunTest, OutputsByCase) {
  struct Case {
    std::string_view name;
    std::string_view body;
    CaptureStdout capture;
    ProcessOutput expected;
  };
  // The expected values are the stderr tail, the stdout text, the exit code and success. Captured
  // stdout ends every line with a newline, even "last", which the script left open; the tail only
  // separates lines, so "e1" and an empty line read "e1\n". Just one carriage return is dropped
  // before a newline, so "c\r\r\n" keeps one. A run ended by a signal has no exit code.
  const std::array<Case, 5> cases = {{
      {"fifty stderr lines", kFiftyLines, CaptureStdout::no, {lines_from(31, 50), "", 1, false}},
      {"silent success", "exit 0", CaptureStdout::yes, {"", "", 0, true}},
      {"line endings",
       "printf 'a\\r\\n\\r\\nb\\n\\nc\\r\\r\\nlast'; printf 'e1\\r\\n\\n' >&2",
       CaptureStdout::yes,
       {"e1\n", "a\n\nb\n\nc\r\nlast\n", 0, true}},
      {"stdout not captured",
       "echo kept-out; echo e >&2; exit 7",
       CaptureStdout::no,
       {"e", "", 7, false}},
      {"ended by a signal", "kill -9 $$", CaptureStdout::no, {"", "", std::nullopt, false}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = run_process({script(c.body), {}, c.capture}, {}, guard_token());
    ASSERT_TRUE(out) << out.error().text();
    EXPECT_EQ(*out, c.expected);
  }
}

// Stdout lines reach the callback even when they are not captured. An empty line arrives as "",
// and "b" arrives although no newline ends it.
TEST_F(ProcessRunTest, CallbackGetsBareLinesOfBothStreams) {
  std::vector<std::string> lines;
  auto out = run_process(
      {script("printf 'a\\r\\n\\nb'; printf 'x\\r\\n' >&2"), {}, CaptureStdout::no},
      [&](std::string_view line) { lines.emplace_back(line); }, guard_token());
  ASSERT_TRUE(out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"", "a", "b", "x"}));
}

TEST_F(ProcessRunTest, ArgumentsArePassedVerbatim) {
  // Each of these would change if a shell parsed it: split at the space, expanded, cut at the
  // semicolon or dropped as empty. The brackets in the script's output make the empty argument
  // visible.
  std::vector<std::string> args = {"two words", "$HOME", "a;b|c", "", "*"};
  auto out =
      run_process({script(R"(for a in "$@"; do echo "[$a]"; done)"), args, CaptureStdout::yes}, {},
                  guard_token());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "[two words]\n[$HOME]\n[a;b|c]\n[]\n[*]\n");
}

// With no input to read, cat meets the end of file at once. If it waited for input instead, the
// guard token would end the run and the first assertion would fail.
TEST_F(ProcessRunTest, StandardInputIsEmpty) {
  auto out = run_process({script("cat; echo done"), {}, CaptureStdout::yes}, {}, guard_token());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "done\n");
}

TEST_F(ProcessRunTest, StartFailuresArePermanent) {
  struct Case {
    std::filesystem::path program;
    std::string text;
  };
  // The message names only the last part of the path. A path that ends in a separator has no last
  // part, so it reads "program"; it names a directory, which cannot be executed.
  const std::array<Case, 3> cases = {{
      {"nope", "could not start nope: No such file or directory"},
      {script("exit 0", 0644), "could not start fixture0.sh: Permission denied"},
      {dir_.path() / "", "could not start program: Permission denied"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    auto out = run_process({c.program, {}, CaptureStdout::no}, {}, guard_token());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), jobs::StageError::permanent(c.text));
  }
}

// Raw Latin-1 (ffmpeg's metadata) and other ill-formed bytes read as U+FFFD;
// every later line of both streams still arrives.
TEST_F(ProcessRunTest, IllFormedBytesReadAsReplacementCharacters) {
  std::vector<std::string> lines;
  // The raw string leaves the octal escapes to the shell's printf. Byte 350 (octal) opens a longer
  // UTF-8 sequence, but the "m" after it does not continue one, so only that byte is replaced and
  // the "m" stays. The pair 342 202 is a three-byte character without its end and gives one
  // replacement, not two.
  auto body = R"(echo before
printf 'title : Caf\351 cr\350me\n' >&2
printf '\377\n'
printf 'x\342\202' >&2
echo >&2
echo after-out
echo after-err >&2)";
  auto out = run_process(
      {script(body), {}, CaptureStdout::yes},
      [&](std::string_view line) { lines.emplace_back(line); }, guard_token());
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->success);
  EXPECT_EQ(out->stdout_text, "before\n\uFFFD\nafter-out\n");
  EXPECT_EQ(out->stderr_tail, "title : Caf\uFFFD cr\uFFFDme\nx\uFFFD\nafter-err");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"after-err", "after-out", "before",
                                             "title : Caf\uFFFD cr\uFFFDme", "x\uFFFD", "\uFFFD"}));
}

TEST_F(ProcessRunTest, HugeStderrKeepsMemoryBounded) {
  // 100 MB of short lines, then one 100 MB line, then a last short line.
  auto body = R"(yes 0123456789012345678901234567890123456789012345678901234567890123456789 |
  head -c 100000000 >&2
echo >&2
head -c 100000000 /dev/zero | tr '\0' x >&2
echo >&2
echo end >&2)";
  // The first 100 MB hold about 1.4 million lines, hence the check for more than a million calls.
  // The longest line must equal the limit exactly, which shows that the huge line was cut there
  // and its rest dropped.
  std::size_t longest = 0;
  std::size_t count = 0;
  auto out = run_process(
      {script(body), {}, CaptureStdout::no},
      [&](std::string_view line) {
        longest = std::max(longest, line.size());
        ++count;
      },
      guard_token());
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_GT(count, 1'000'000u);
  EXPECT_EQ(longest, kMaxLineBytes);
  EXPECT_TRUE(out->stderr_tail.ends_with("\n" + std::string(kMaxLineBytes, 'x') + "\nend"));
  // Room for one cut line and twenty short ones, each under 80 bytes with its newline.
  EXPECT_LT(out->stderr_tail.size(), kMaxLineBytes + 20 * 80);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // On Linux this is the peak of the whole test process in KiB, so memory used by earlier tests in
  // the same process counts too.
  EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "peak resident KiB";
}

TEST_F(ProcessRunTest, LongLineIsCutAtACharacterBoundary) {
  // "x" then two-byte characters: the cut at kMaxLineBytes would split one.
  std::string body = "printf x; i=0; while [ $i -lt " + std::to_string(kMaxLineBytes / 2 + 10) +
                     " ]; do printf '\\303\\251'; i=$((i+1)); done; echo; echo next";
  std::vector<std::string> lines;
  auto out = run_process(
      {script(body), {}, CaptureStdout::no},
      [&](std::string_view line) { lines.emplace_back(line); }, guard_token());
  ASSERT_TRUE(out);
  ASSERT_EQ(lines.size(), 2u);
  // After the one-byte "x", characters end at odd lengths only. With a limit of 8 bytes they would
  // end at 1, 3, 5 and 7, so 7 bytes would be kept.
  EXPECT_EQ(lines[0].size(), kMaxLineBytes - 1);
  EXPECT_EQ(lines[1], "next");
}

TEST_F(ProcessRunTest, StopKillsTheWholeGroup) {
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "pause" : "cancel");
    jobs::JobControl control;
    pid_t leader = 0;
    pid_t child = 0;
    // The child's line is printed after sleep has started, so the stop comes when both processes
    // exist. Without a stop, wait would hold the shell for 1000 seconds.
    auto body = R"(echo "leader $$"
sleep 1000 &
echo "child $!"
wait)";
    auto out = run_process(
        {script(body), {}, CaptureStdout::no},
        [&](std::string_view line) {
          if (line.starts_with("leader ")) leader = std::stoi(std::string(line.substr(7)));
          if (line.starts_with("child ")) {
            child = std::stoi(std::string(line.substr(6)));
            // The cast gives both branches the type void, which the conditional operator needs
            // here.
            pause ? (void)control.request_pause() : control.request_cancel();
          }
        },
        control.cancel_token());
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), jobs::StageError::interrupted());
    // A zero means the line never came, and the checks below would then ask about the wrong
    // process.
    ASSERT_GT(leader, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(process_ends(child));
    EXPECT_TRUE(group_ends(leader));
  }
}

TEST_F(ProcessRunTest, StopBeforeTheStartIsSeenAtTheFirstTick) {
  jobs::JobControl control;
  // The token reports a stop before the script is started, and the run must still end as
  // interrupted, far sooner than the script's 1000 seconds.
  control.request_cancel();
  auto started = std::chrono::steady_clock::now();
  auto out = run_process({script("sleep 1000"), {}, CaptureStdout::no}, {}, control.cancel_token());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), jobs::StageError::interrupted());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(ProcessRunTest, FakeShapesItsOutputAsTheRealRunner) {
  std::vector<std::string> err_lines;
  for (int i = 1; i <= 50; ++i) err_lines.push_back("line " + std::to_string(i));
  testing::FakeProcessRunner fake;
  // One line for stdout, fifty for stderr and exit code 1. The callback sees all 51, but "out"
  // must not show in the result, because the request does not capture stdout.
  fake.replies.push_back({{"out"}, err_lines, 1, std::nullopt});
  std::vector<std::string> seen;
  ProcessRequest request{script(std::string(kFiftyLines) + "\n"), {"-x"}, CaptureStdout::no};
  auto faked = fake.run(request, [&](std::string_view line) { seen.emplace_back(line); }, {});
  auto real =
      SystemProcessRunner().run({script(kFiftyLines), {}, CaptureStdout::no}, {}, guard_token());
  ASSERT_TRUE(faked);
  ASSERT_TRUE(real);
  EXPECT_EQ(*faked, *real);
  EXPECT_EQ(seen.size(), 51u);
  ASSERT_EQ(fake.ran.size(), 1u);
  EXPECT_EQ(fake.ran[0].args, std::vector<std::string>{"-x"});
  // The only reply was used by the first run, so a second run fails as a program that cannot start
  // would.
  EXPECT_EQ(fake.run(request, {}, {}).error(),
            jobs::StageError::permanent("could not start fixture0.sh: no scripted reply"));
}

}  // namespace
}  // namespace quillory::pipeline
