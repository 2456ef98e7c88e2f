/*
 * Checks how a helper program is found, started with its version argument, and judged by its
 * output and exit. Shell scripts in temporary folders take the place of the real programs, so each
 * outcome can be written out in a line or two. find_sidecar picks the path, probe_sidecar runs the
 * program and reports its health, and sidecar_problem_message words a bad result for the user.
 * require_sidecar gives either the path or the problem, and remembers successes, not failures, in
 * a ProbeCache. The last tests cover the text helpers alone.
 */
#include "sidecar/programs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <array>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using quillory::testing::write_script;

// An installation laid out under a temp folder: the data folder, and the
// program folder "app/bin" with its "../Resources".
class SidecarTest : public ::testing::Test {
 protected:
  // Only names the two folders; they come into being when a test installs a program there.
  SidecarFolders folders() const { return {root_ / "data", root_ / "app" / "bin"}; }
  fs::path at(const std::string& relative) const { return root_ / relative; }
  // A program file at `relative` answering its probe with `body`.
  fs::path install(const std::string& relative, std::string_view body = "echo 1.0",
                   mode_t mode = 0755) {
    write_script(at(relative), body, mode);
    return at(relative);
  }

  TempDir root_;
};

// Lays out files and folders for each case and compares the path that the lookup returns. The
// files are plain text, so being found takes neither a working program nor execute permission;
// those matter at the probe.
TEST_F(SidecarTest, LookupOrder) {
  struct Case {
    std::string_view name;
    std::vector<std::string> files;  // program files to create
    std::vector<std::string> dirs;   // folders to create
    Sidecar sidecar;
    std::optional<std::string> found;
    bool with_program_dir = true;
  };
  // The data folder's bin serves yt-dlp and comes before the program folder, but is ignored for
  // ffmpeg. For the others the places are the program folder, a subfolder named after the program,
  // and the same two forms under ../Resources, the second below binaries. A path through Resources
  // keeps its "..", since fs::path compares element by element without resolving it.
  const std::array<Case, 9> cases = {{
      {"data bin first for yt-dlp",
       {"data/bin/yt-dlp", "app/bin/yt-dlp"},
       {},
       Sidecar::yt_dlp,
       "data/bin/yt-dlp"},
      {"no data bin for ffmpeg", {"data/bin/ffmpeg"}, {}, Sidecar::ffmpeg, std::nullopt},
      {"beside the program",
       {"app/bin/ffmpeg", "app/Resources/ffmpeg"},
       {},
       Sidecar::ffmpeg,
       "app/bin/ffmpeg"},
      {"subfolder of its own",
       {"app/bin/llama-server/llama-server"},
       {},
       Sidecar::llama_server,
       "app/bin/llama-server/llama-server"},
      {"a folder is no program",
       {},
       {"app/bin/whisper-server"},
       Sidecar::whisper_server,
       std::nullopt},
      {"resources",
       {"app/Resources/ffprobe"},
       {},
       Sidecar::ffprobe,
       "app/bin/../Resources/ffprobe"},
      {"resources binaries",
       {"app/Resources/binaries/ffprobe/ffprobe"},
       {},
       Sidecar::ffprobe,
       "app/bin/../Resources/binaries/ffprobe/ffprobe"},
      {"no suffix on Linux", {"app/bin/ffmpeg.exe"}, {}, Sidecar::ffmpeg, std::nullopt},
      {"unknown program folder",
       {"data/bin/yt-dlp", "app/bin/ffmpeg"},
       {},
       Sidecar::ffmpeg,
       std::nullopt,
       false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case, so that files of one case cannot satisfy the lookup of the next.
    TempDir root;
    // Needed even when a case puts nothing in it: the system resolves "app/bin/../Resources" only
    // if app/bin exists.
    fs::create_directories(root.path() / "app" / "bin");  // the running program's folder
    for (const auto& file : c.files) testing::write_file(root.path() / file, "x");
    for (const auto& dir : c.dirs) fs::create_directories(root.path() / dir);
    SidecarFolders where{root.path() / "data", std::nullopt};
    if (c.with_program_dir) where.program_dir = root.path() / "app" / "bin";
    auto found = find_sidecar(where, c.sidecar);
    if (c.found) {
      EXPECT_EQ(found, root.path() / *c.found);
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

TEST_F(SidecarTest, FollowsLinksToPrograms) {
  write_script(at("elsewhere/ffmpeg"), "echo 1.0");
  fs::create_directories(at("app/bin"));
  fs::create_symlink(at("elsewhere/ffmpeg"), at("app/bin/ffmpeg"));
  // The result is the link's own path, not the target it points to.
  EXPECT_EQ(find_sidecar(folders(), Sidecar::ffmpeg), at("app/bin/ffmpeg"));
}

// Runs one script per case and checks both the health it leads to and the sentence for the user,
// which is absent when the program is fine.
TEST_F(SidecarTest, ProbeOutcomes) {
  struct Case {
    std::string_view name;
    Sidecar sidecar;
    std::string body;
    mode_t mode;
    SidecarHealth health;
    std::optional<std::string> message;
  };
  // The text goes to stderr with exit code 127, as when the dynamic loader cannot find a library.
  // It must not be taken for a version.
  const std::string loader_failure =
      "echo 'ffmpeg: error while loading shared libraries: libavdevice.so.59: cannot open "
      "shared object file: No such file or directory' >&2; exit 127";
  // The version is the first line of stdout, trimmed, or of stderr when stdout is empty and the
  // exit is a success: "  1.2.3\r\nmore" gives "1.2.3". After a failing exit, stderr no longer
  // counts, but a line on stdout still does, so "whisper 1.5" with exit 1 is healthy. Exit 126 is
  // broken even with "1.0" on stdout. Success without output is healthy with an empty version.
  const std::array<Case, 12> cases = {{
      {"version on stderr only", Sidecar::ffmpeg, "echo 'ffmpeg version 5.1' >&2", 0755,
       HealthOk{"ffmpeg version 5.1"}, std::nullopt},
      {"stdout before stderr", Sidecar::ffprobe, "echo err >&2; echo out", 0755, HealthOk{"out"},
       std::nullopt},
      {"first line trimmed", Sidecar::yt_dlp, "printf '  1.2.3\\r\\nmore\\n'", 0755,
       HealthOk{"1.2.3"}, std::nullopt},
      {"invalid UTF-8 replaced", Sidecar::yt_dlp, "printf 'v\\377'", 0755, HealthOk{"v\uFFFD"},
       std::nullopt},
      {"silent exit 1", Sidecar::ffmpeg, "exit 1", 0755, HealthBroken{"exited with exit code: 1"},
       "ffmpeg is not working (exited with exit code: 1). Reinstall Quillory to repair it."},
      {"silent success", Sidecar::whisper_server, "exit 0", 0755, HealthOk{""}, std::nullopt},
      {"a library that does not load", Sidecar::ffmpeg, loader_failure, 0755,
       HealthBroken{"exited with exit code: 127"},
       "ffmpeg is not working (exited with exit code: 127). Reinstall Quillory to repair it."},
      {"cannot execute", Sidecar::ffprobe,
       "echo 1.0; echo 'cannot execute binary file' >&2; exit 126", 0755,
       HealthBroken{"exited with exit code: 126"},
       "ffprobe is not working (exited with exit code: 126). Reinstall Quillory to repair it."},
      {"failure told on stderr only", Sidecar::yt_dlp,
       "echo 'Usage: yt-dlp [OPTIONS] URL' >&2; exit 2", 0755,
       HealthBroken{"exited with exit code: 2"},
       "yt-dlp is not working (exited with exit code: 2). Reinstall Quillory to repair it."},
      {"version despite a failing exit", Sidecar::whisper_server, "echo 'whisper 1.5'; exit 1",
       0755, HealthOk{"whisper 1.5"}, std::nullopt},
      {"killed by a signal", Sidecar::llama_server, "kill -9 $$", 0755,
       HealthBroken{"exited with signal: 9 (SIGKILL)"},
       "llama-server is not working (exited with signal: 9 (SIGKILL)). Reinstall Quillory to "
       "repair it."},
      {"no execute permission", Sidecar::ffmpeg, "echo 1.0", 0644,
       HealthBlocked{
           "the system denied permission to run it — antivirus software may be blocking it"},
       "ffmpeg cannot run: the system denied permission to run it — antivirus software may be "
       "blocking it"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::path program = root.path() / "bin" / std::string(program_name(c.sidecar));
    write_script(program, c.body, c.mode);
    // The data folder does not exist here, so yt-dlp too is found in the program folder.
    auto status = probe_sidecar({root.path() / "data", root.path() / "bin"}, c.sidecar);
    EXPECT_EQ(status, (SidecarStatus{c.sidecar, program, c.health}));
    EXPECT_EQ(sidecar_problem_message(status), c.message);
  }
}

// Each script prints its argument count and first argument, so "1:-version" shows that exactly one
// argument was passed. ffmpeg takes a single dash and yt-dlp two.
TEST_F(SidecarTest, ProbePassesTheVersionArgument) {
  install("app/bin/ffmpeg", R"(echo "$#:$1")");
  install("data/bin/yt-dlp", R"(echo "$#:$1")");
  EXPECT_EQ(probe_sidecar(folders(), Sidecar::ffmpeg).health,
            SidecarHealth(HealthOk{"1:-version"}));
  EXPECT_EQ(probe_sidecar(folders(), Sidecar::yt_dlp).health,
            SidecarHealth(HealthOk{"1:--version"}));
}

TEST_F(SidecarTest, MissingProgram) {
  ProbeCache cache;
  auto status = probe_sidecar(folders(), Sidecar::ffmpeg);
  // Nothing was installed, so the status has no path, unlike a broken or blocked program, whose
  // path is kept.
  EXPECT_EQ(status, (SidecarStatus{Sidecar::ffmpeg, std::nullopt, HealthMissing{}}));
  auto required = require_sidecar(cache, folders(), Sidecar::ffmpeg);
  ASSERT_FALSE(required);
  // The flag is false because trying again cannot help; a probe that timed out has it true.
  EXPECT_EQ(
      required.error(),
      (SidecarProblem{"ffmpeg is missing from this installation. Reinstall Quillory to repair it.",
                      false}));
}

TEST_F(SidecarTest, HangingProbeIsEndedAndTransient) {
  // Holding the output open, and closing it first: both must time out. The
  // limit leaves a busy machine time to start the script and write its pid.
  for (std::string_view hold : {"", "exec >/dev/null 2>&1\n"}) {
    SCOPED_TRACE(hold.empty() ? "output open" : "output closed");
    TempDir root;
    SidecarFolders where{root.path() / "data", std::nullopt};
    // The script starts a long sleep in the background, writes the sleep's process id beside
    // itself, and waits. That id belongs to a child of the script, so ending the script alone
    // would leave it running.
    write_script(root.path() / "data/bin/yt-dlp",
                 std::string(hold) + "sleep 1000 &\necho $! > \"$(dirname \"$0\")/pid\"\nwait");
    ProbeCache cache;
    // The limit of two seconds replaces the default, so that the test need not wait for it.
    auto required =
        require_sidecar(cache, where, Sidecar::yt_dlp, {std::chrono::milliseconds(2000)});
    ASSERT_FALSE(required);
    EXPECT_EQ(
        required.error(),
        (SidecarProblem{
            "yt-dlp took too long to start. Your computer may be busy — please try again.", true}));
    // An empty file would mean the script was ended before it wrote the id, and the check below
    // would have nothing to look for.
    std::string pid = read_file(root.path() / "data/bin/pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(testing::process_ends(std::stoi(pid)));
  }
}

// A successful probe is reused as long as the file's size and modification time stay the same; a
// change in them leads to a new start.
TEST_F(SidecarTest, RequireProbesOncePerFileVersion) {
  // Each probe leaves a mark, so the count of marks is the count of starts.
  fs::path program = install("app/bin/ffprobe", "echo run >> \"$(dirname \"$0\")/runs\"; echo 6.0");
  // Each mark is "run" and a newline, 4 bytes, so a file of 8 bytes means two starts.
  auto runs = [&] { return read_file(at("app/bin/runs")).size() / 4; };
  ProbeCache cache;
  EXPECT_EQ(require_sidecar(cache, folders(), Sidecar::ffprobe), program);
  EXPECT_EQ(require_sidecar(cache, folders(), Sidecar::ffprobe), program);
  EXPECT_EQ(runs(), 1u);

  // Same size, other modification time.
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The time moves back by 100 seconds, so an older file must count as changed just as a newer one
  // does.
  utimbuf times{st.st_atime, st.st_mtime - 100};
  ASSERT_EQ(::utime(program.c_str(), &times), 0);
  EXPECT_EQ(require_sidecar(cache, folders(), Sidecar::ffprobe), program);
  EXPECT_EQ(runs(), 2u);

  // Other size.
  install("app/bin/ffprobe", "echo run >> \"$(dirname \"$0\")/runs\"; echo 6.1 # newer");
  // The trailing shell comment made the script longer. The first call probes the new file and the
  // second reuses the result, which adds one start, not two.
  EXPECT_EQ(require_sidecar(cache, folders(), Sidecar::ffprobe), program);
  EXPECT_EQ(require_sidecar(cache, folders(), Sidecar::ffprobe), program);
  EXPECT_EQ(runs(), 3u);
}

// Calls require_sidecar twice on the same unchanged file with the same cache. Both calls must
// start the program, so that a repaired system is noticed without the file changing.
TEST_F(SidecarTest, FailuresAreNotRemembered) {
  // A silent failure, and a program whose libraries do not load.
  for (std::string_view exit : {"exit 3", "echo 'libfoo.so: cannot open' >&2; exit 127"}) {
    SCOPED_TRACE(exit);
    // Marks of the previous round would spoil the count. In the first round there is no file yet,
    // which fs::remove accepts.
    fs::remove(at("app/bin/runs"));
    install("app/bin/ffmpeg", "echo run >> \"$(dirname \"$0\")/runs\"; " + std::string(exit));
    ProbeCache cache;
    // Takes the expected exit code from the end of the script text, "127" or "3".
    std::string code = exit.ends_with("127") ? "127" : "3";
    for (int i = 0; i < 2; ++i) {
      auto required = require_sidecar(cache, folders(), Sidecar::ffmpeg);
      ASSERT_FALSE(required);
      EXPECT_EQ(required.error(), (SidecarProblem{"ffmpeg is not working (exited with exit code: " +
                                                      code + "). Reinstall Quillory to repair it.",
                                                  false}));
    }
    // Two marks for two calls: the first failure was not served again from the cache.
    EXPECT_EQ(read_file(at("app/bin/runs")), "run\nrun\n");
  }
}

// Two errors have wording of their own. The format error stands for the rest, which keep the
// system's own text.
TEST(SidecarTexts, SpawnErrorReasons) {
  struct Case {
    std::errc error;
    std::string reason;
  };
  const std::array<Case, 3> cases = {{
      {std::errc::no_such_file_or_directory,
       "the file could not be opened (wrong CPU architecture or damaged install)"},
      {std::errc::permission_denied,
       "the system denied permission to run it — antivirus software may be blocking it"},
      {std::errc::executable_format_error, "Exec format error"},
  }};
  for (const Case& c : cases)
    EXPECT_EQ(spawn_error_reason(std::make_error_code(c.error)), c.reason);
}

// A status carries either an exit code or a signal number, and the other one is empty.
TEST(SidecarTexts, ExitStatusText) {
  struct Case {
    platform::ExitStatus status;
    std::string text;
  };
  // 0xC0000005 does not fit a signed 32-bit int, so it is stored as -1,073,741,819 and must be
  // printed as hex, not as that negative number. Small codes stay decimal, and a signal gets its
  // name in brackets.
  const std::array<Case, 4> cases = {{
      {{1, std::nullopt}, "exit code: 1"},
      {{0, std::nullopt}, "exit code: 0"},
      {{static_cast<int32_t>(0xC0000005u), std::nullopt}, "exit code: 0xc0000005"},
      {{std::nullopt, 11}, "signal: 11 (SIGSEGV)"},
  }};
  for (const Case& c : cases) EXPECT_EQ(exit_status_text(c.status), c.text);
}

// Fixes the order of kAllSidecars together with each program's name and version argument. ffmpeg
// and ffprobe take a single dash, the other three two, so a change to any of them shows up here.
TEST(SidecarTexts, NamesInOrder) {
  std::vector<std::string> names;
  for (Sidecar s : kAllSidecars) {
    names.push_back(fmt::format("{} {}", program_name(s), version_argument(s)));
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"yt-dlp --version", "ffmpeg -version", "ffprobe -version",
                                      "whisper-server --version", "llama-server --version"}));
}

}  // namespace
}  // namespace quillory::sidecar
