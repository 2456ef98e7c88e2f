#include "commands/sources.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/launcher.hpp"
#include "support/eventually.hpp"
#include "support/scripted_clipboard.hpp"
#include "support/scripted_dialogs.hpp"
#include "support/test_app_state.hpp"

namespace quillory::commands {
namespace sources_test {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A downloader in the data folder's "bin": the version probe answers at
// once; every other run logs one line, records its pid and prints what the
// files beside it hold (stdout, stderr, exit code; a "hang" file makes it
// stay silent).
constexpr std::string_view kFakeDownloader = R"(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = "--version" ]; then echo version >> "$here/runs"; echo 2023.03.04; exit 0; fi
echo "$*" >> "$here/runs"
echo $$ > "$here/pid"
[ -f "$here/hang" ] && exec sleep 60
[ -f "$here/out" ] && cat "$here/out"
[ -f "$here/err" ] && cat "$here/err" >&2
exit $(cat "$here/code" 2>/dev/null || echo 0)
)";

// The mode is set after the write because the file must exist first. Owner permissions replace
// whatever mode it was created with, so the system will run it as a program.
void make_executable(const fs::path& path, std::string_view script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

// Signal 0 delivers nothing and only asks whether the target exists; the negative number asks
// about the whole process group. A killed member still counts until its parent has waited for it,
// hence the polling.
bool group_is_gone(pid_t pgid) {
  return testing::eventually([&] { return ::kill(-pgid, 0) != 0; });
}

class ProbeUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = t_->state->data_dir / "bin";
    make_executable(bin_ / "yt-dlp", kFakeDownloader);
  }
  // Rewrites all three files on each call, so no error text or exit code from an earlier answer
  // leaks into the next probe. It leaves a "hang" file alone, and that file would win because the
  // script looks for it first.
  void answer(std::string_view out, std::string_view err = "", int code = 0) {
    write_file(bin_ / "out", out);
    write_file(bin_ / "err", err);
    write_file(bin_ / "code", std::to_string(code));
  }
  std::expected<UrlProbe, AppError> probe(std::string_view url, ProbeUrlOptions options = {}) {
    return probe_url(*t_->state, url, options);
  }
  // The script creates this log on its first run, so empty text means that nothing was started,
  // not even a version probe.
  std::string runs() { return read_file(bin_ / "runs"); }

  std::unique_ptr<testing::TestAppState> t_ = testing::make_test_app_state();
  fs::path bin_;
};

// Two probes leave three log lines. The log also proves that the blanks around the first link are
// gone before it reaches the command line, and the duration of 12.5 seconds comes back as 12500
// milliseconds.
TEST_F(ProbeUrlTest, ReadsTheInformationOfATrimmedLink) {
  answer(R"({"title":"Talk","duration":12.5,"uploader":"Ann","subtitles":{"de":[{"ext":"vtt"}]}})");
  auto first = probe("  https://www.youtube.com/watch?v=abc  ");
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, (UrlProbe{.title = "Talk",
                              .duration_ms = 12500,
                              .uploader = "Ann",
                              .platform = records::SourceKind::youtube,
                              .has_human_subtitles = true}));
  ASSERT_TRUE(probe("https://host/v"));
  // One version probe for the unchanged file, then only information runs.
  EXPECT_EQ(runs(),
            "version\n--ignore-config --no-exec --no-playlist --no-warnings -J "
            "https://www.youtube.com/watch?v=abc\n"
            "--ignore-config --no-exec --no-playlist --no-warnings -J https://host/v\n");
}

// Only a non-empty track list under "subtitles" counts as human subtitles. A live chat replay,
// languages with empty lists and automatic captions all give false, and an empty object still
// yields a usable result with a substitute title.
TEST_F(ProbeUrlTest, InformationFieldsAndSubtitles) {
  struct Case {
    std::string_view json;
    UrlProbe want;
  };
  const auto direct = records::SourceKind::direct;
  for (const auto& c : std::to_array<Case>({
           {R"({})", {"Untitled video", 0, std::nullopt, direct, false}},
           {R"({"title":"T","subtitles":{"live_chat":[{"ext":"json"}]}})",
            {"T", 0, {}, direct, false}},
           {R"({"title":"T","subtitles":{"en":[],"de":[]}})", {"T", 0, {}, direct, false}},
           {R"({"title":"T","automatic_captions":{"en":[{"ext":"vtt"}]}})",
            {"T", 0, {}, direct, false}},
       })) {
    SCOPED_TRACE(c.json);
    answer(c.json);
    auto probed = probe("https://host/v");
    ASSERT_TRUE(probed) << probed.error().text();
    EXPECT_EQ(*probed, c.want);
  }
}

// Goes through the refusals in the order a probe can meet them: a bad link, a failing downloader,
// an unsuitable video, unreadable output and a missing program.
TEST_F(ProbeUrlTest, RefusalsAndFailures) {
  for (std::string_view url : {"HTTP://x", "ftp://x", "host/path", ""}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(probe(url).error(),
              AppError::invalid_input("Enter a link that starts with http:// or https://."));
  }
  EXPECT_EQ(runs(), "");

  // The exit code 1 makes this a failure, and the sentence shown is chosen from the ERROR line
  // although a warning stands before it.
  answer("", "WARNING: slow\nERROR: Private video", 1);
  EXPECT_EQ(probe("https://host/v").error(),
            AppError::invalid_input("This video is private or needs you to be signed in, so "
                                    "Quillory can't access it."));
  // The downloader succeeds here, so the refusal comes from the is_live field of its answer.
  answer(R"({"title":"Live","duration":60,"is_live":true})");
  EXPECT_EQ(probe("https://host/v").error(),
            AppError::invalid_input("This is a live stream. Try again once it has ended."));
  // Valid exit code, broken JSON. Only the beginning of the message is compared, which leaves the
  // detail after it open.
  answer("{");
  auto unreadable = probe("https://host/v");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message().starts_with("unexpected yt-dlp output: "))
      << unreadable.error().text();

  // Earlier probes in this test have already used the file, so this also shows that a version
  // check that once passed does not hide its later removal.
  fs::remove(bin_ / "yt-dlp");
  EXPECT_EQ(probe("https://host/v").error(),
            AppError::internal(
                "yt-dlp is missing from this installation. Reinstall Quillory to repair it."));
}

TEST_F(ProbeUrlTest, ASilentDownloaderIsEndedAtTheLimit) {
  // The script looks only for the file's existence, so empty content is enough. It then sleeps for
  // 60 seconds, far beyond the limit of 3.
  write_file(bin_ / "hang", "");
  // Long enough for a loaded machine to start the script and write its pid.
  EXPECT_EQ(probe("https://host/v", {.limit = std::chrono::seconds(3)}).error(),
            AppError::invalid_input("Couldn't check this link: it took too long to respond"));
  // The script writes its pid before it looks for "hang", and exec keeps that pid for the sleep.
  // The number read here therefore belongs to the process that had to be ended.
  const std::string pid_text = read_file(bin_ / "pid");
  ASSERT_FALSE(pid_text.empty());
  const pid_t pid = std::stoi(pid_text);
  // Uses the script's pid as a group id, so this checks the group the downloader leads and not
  // just the one process.
  EXPECT_TRUE(group_is_gone(pid));
}

// Launcher and clipboard commands, through the command table as the window
// calls them.
class WindowCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recording opener comes first in PATH; the real one never starts.
    make_executable(dir_ / "xdg-open",
                    "#!/bin/sh\necho \"$$ $*\" >> \"$(dirname \"$0\")/opened\"\n");
    // PATH belongs to the whole process, so the old value is kept for TearDown to put back before
    // the next test.
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
    app_->launcher = std::make_shared<platform::XdgOpenLauncher>();
    app_->dialogs = dialogs_;
    app_->clipboard = clipboard_;
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  // Blocks until the command has finished and returns its JSON outcome, so a refusal arrives as an
  // error value to compare and not as a C++ error.
  ipc::Outcome call(std::string_view name, std::string args) {
    return ipc::invoke_blocking(dispatcher_, name, std::move(args), {.app = app_});
  }
  // The addresses the opener was started with, once `count` have arrived;
  // each opener must also have been reaped.
  std::vector<std::string> opened(size_t count) {
    std::vector<std::string> urls;
    // Each round reads the whole file again, so both lists are emptied first or the earlier lines
    // would be counted twice. When the time runs out, the lines found so far are returned and the
    // caller's comparison fails.
    testing::eventually([&] {
      urls.clear();
      pids_.clear();
      std::istringstream lines(read_file(dir_ / "opened"));
      // A line holds the pid and then the address. The addresses contain no spaces, so one
      // extraction takes each whole, and the loop ends when no further pid can be read.
      for (pid_t pid = 0; lines >> pid;) {
        pids_.push_back(pid);
        urls.emplace_back();
        lines >> urls.back();
      }
      return urls.size() >= count;
    });
    return urls;
  }
  // A finished process keeps its /proc entry until its parent has waited for it, so a vanished
  // entry proves more than an exit.
  bool reaped(pid_t pid) {
    return testing::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); });
  }

  testing::TempDir dir_;
  std::string old_path_;
  std::shared_ptr<testing::ScriptedDialogs> dialogs_ = std::make_shared<testing::ScriptedDialogs>();
  std::shared_ptr<testing::ScriptedClipboard> clipboard_ =
      std::make_shared<testing::ScriptedClipboard>();
  std::shared_ptr<app::AppHandle> app_ = std::make_shared<app::AppHandle>();
  // Declared before the dispatcher, whose initialiser uses it; members are built in this order and
  // destroyed in reverse.
  ipc::CommandPool pool_{2};
  ipc::Dispatcher dispatcher_{ipc::command_table(), pool_};
  std::vector<pid_t> pids_;
};

ipc::Outcome invalid_input(std::string_view message) {
  return ipc::Outcome::error_value(AppError::invalid_input(std::string(message)).to_json());
}

TEST_F(WindowCommandsTest, TheBrowserGetsOnlyHttpsAddressesBuiltHere) {
  EXPECT_EQ(call("open_own_video_page", R"({"site":"loom"})"), ipc::Outcome::success("null"));
  // Exactly at the limit: 200 letters are accepted, and the next call with 201 is refused.
  const std::string query(200, 'a');
  EXPECT_EQ(call("open_video_search", R"({"platform":"youtube","query":")" + query + "\"}"),
            ipc::Outcome::success("null"));
  EXPECT_EQ(call("open_video_search", R"({"platform":"youtube","query":")" + query + "a\"}"),
            invalid_input("That search is too long."));
  // The raw string passes \t on as a JSON escape, so the command sees spaces and a tab, which
  // count as an empty query.
  EXPECT_EQ(call("open_video_search", R"({"platform":"vimeo","query":"  \t "})"),
            invalid_input("Type what you want to find a video about."));

  // The openers run on their own, so their lines come in either order.
  auto urls = opened(2);
  std::ranges::sort(urls);
  EXPECT_EQ(urls,
            (std::vector<std::string>{"https://www.loom.com/looms/videos",
                                      "https://www.youtube.com/results?search_query=" + query}));
  for (pid_t pid : pids_) EXPECT_TRUE(reaped(pid)) << pid;

  // Called directly, since these addresses are not ones the table's commands would build. The
  // second has only one slash and fails the same check.
  EXPECT_EQ(open_in_browser(app_.get(), "http://example.com").error(),
            "Only https addresses are opened.");
  EXPECT_EQ(open_in_browser(app_.get(), "https:/").error(), "Only https addresses are opened.");
  // With the script gone and PATH cut down to this folder, no opener of the system can be found
  // either.
  fs::remove(dir_ / "xdg-open");
  setenv("PATH", dir_.path().c_str(), 1);
  // Refused before anything was started, with every earlier opener gone:
  // nothing is left that could still add a line.
  EXPECT_EQ(open_in_browser(app_.get(), "https://example.com").error(),
            "could not open the browser: xdg-open was not found");
  EXPECT_EQ(opened(2).size(), 2u);
}

TEST_F(WindowCommandsTest, CopyChecksTheSizeBeforeTheClipboard) {
  // The limit itself is still allowed; one byte more is refused.
  const std::string limit(kMaxClipboardCopyBytes, 'x');
  EXPECT_TRUE(copy_to_clipboard(app_.get(), limit));
  EXPECT_EQ(clipboard_->written->size(), kMaxClipboardCopyBytes);
  EXPECT_EQ(copy_to_clipboard(app_.get(), limit + "x").error(),
            AppError::invalid_input("That is too large to copy."));
  // Still one write, so the oversized text was refused before it reached the clipboard.
  EXPECT_EQ(clipboard_->writes, 1);

  // Empty text is a valid copy and replaces what was there.
  EXPECT_EQ(call("copy_to_clipboard", R"({"text":""})"), ipc::Outcome::success("null"));
  EXPECT_EQ(clipboard_->written, "");
  // HTML goes beside the plain text; an HTML too large leaves the clipboard as it was.
  EXPECT_EQ(call("copy_to_clipboard", R"({"text":"<p>a</p>","html":"<p>a</p>"})"),
            ipc::Outcome::success("null"));
  EXPECT_EQ(clipboard_->written, "<p>a</p>");
  EXPECT_EQ(clipboard_->html, "<p>a</p>");
  EXPECT_EQ(copy_to_clipboard(app_.get(), "a", limit + "x").error(),
            AppError::invalid_input("That is too large to copy."));
  EXPECT_EQ(clipboard_->html, "<p>a</p>");
  // From here the scripted clipboard fails, and the command puts its own words before the reason.
  clipboard_->write_result = std::unexpected(AppError::internal("the display is gone"));
  EXPECT_EQ(copy_to_clipboard(app_.get(), "a").error(),
            AppError::internal("could not copy: the display is gone"));
}

TEST_F(WindowCommandsTest, ClipboardVideoLinks) {
  struct Case {
    std::optional<std::string> text;
    bool link;
  };
  // The whole text has to be a link: words before it or an extra path part after the video id rule
  // it out. A direct file link counts by its extension in either case, as in "Keynote.MP4".
  for (const auto& c : std::to_array<Case>({
           {"https://youtu.be/dQw4w9WgXcQ", true},
           {"https://youtu.be/dQw4w9WgXcQ/more", false},
           {"watch https://youtu.be/dQw4w9WgXcQ", false},
           {"https://www.youtube.com/watch?v=", false},
           {"https://files.example.org/talks/Keynote.MP4", true},
           {std::nullopt, false},  // a picture: no text
       })) {
    SCOPED_TRACE(c.text.value_or("(picture)"));
    clipboard_->next = c.text;
    EXPECT_EQ(call("read_clipboard_video_link", "{}"),
              ipc::Outcome::success(c.link ? "\"" + *c.text + "\"" : "null"));
  }
  // A clipboard that can't be read gives null like one without a link, not an error.
  clipboard_->next = std::unexpected(AppError::internal("no display"));
  EXPECT_EQ(call("read_clipboard_video_link", "{}"), ipc::Outcome::success("null"));
}

TEST_F(WindowCommandsTest, PickingAVideoFile) {
  // No answer has been scripted yet, so the dialog yields no file and the command returns null.
  EXPECT_EQ(call("pick_video_file", "{}"), ipc::Outcome::success("null"));
  dialogs_->open_answer = "/home/ann/Videos/talk.MKV";
  EXPECT_EQ(call("pick_video_file", "{}"), ipc::Outcome::success("\"/home/ann/Videos/talk.MKV\""));
  ASSERT_EQ(dialogs_->open_filters.size(), 2u);
  EXPECT_EQ(
      dialogs_->open_filters[0],
      (platform::FileFilter{
          "Video", {"mp4", "mov", "m4v", "mkv", "webm", "avi", "mpg", "mpeg", "wmv", "flv"}}));
}

}  // namespace sources_test
}  // namespace quillory::commands
