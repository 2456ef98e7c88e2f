// The built `eval` run as a child from a program folder the test assembles
// (a copy of eval beside links to ffmpeg, ffprobe, yt-dlp and the stand-in
// servers), over a data folder whose provider is the scripted model server:
// its exit statuses, messages and result lines.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_testing.hpp"
#include "db/articles.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "eval/command_line.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/folder.hpp"
#include "jobs/queue.hpp"
#include "media/transcript_file.hpp"
#include "peers/scripted_model.hpp"
#include "pipeline/common/proc.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "support/article_check.hpp"
#include "support/eval_result_lines.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace eval_program_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::result_lines;
using quillory::testing::write_file;

// Both macros have to be defined for the compile as strings a path can be built from. kEval itself
// is never run where it stands: each test runs the copy in its own program folder.
const fs::path kEval = EVAL_PROGRAM;
const fs::path kStandins = STANDIN_DIR;

// The code stays -1 when the child could not be started or left no exit code. No test here expects
// -1, so such a run cannot pass for a real exit status.
struct Ran {
  int code = -1;
  std::vector<std::string> out;  // standard output, line by line
  std::string err;               // standard error's last lines
};

// Processes whose command line names `text`.
std::vector<std::string> processes_naming(const std::string& text) {
  // Linux keeps one folder per running process under /proc, named by its process id, and the
  // command line is in its `cmdline` file. The tests pass the data folder's path as `text`: it
  // lies in a temporary folder of the test's own, so processes of other runs do not match.
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    // /proc also holds entries that are no process, such as `self` or `meminfo`; only names made
    // wholly of digits are process ids.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline;
    try {
      cmdline = quillory::testing::read_file(entry.path() / "cmdline");
    } catch (...) {
      continue;  // it has ended
    }
    // The arguments in `cmdline` are separated by NUL bytes. std::string searches past them, so
    // `text` is found in whichever argument holds it, but a text that spans two arguments with a
    // space between would not be.
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// Gives each test a program folder, a data folder path and a scripted model server of its own. The
// data folder is not made here: a test calls data_folder(), or sets `pool_` up itself when it
// needs other speech settings, and only then may it read `*pool_`.
class EvalProgram : public ::testing::Test {
 protected:
  EvalProgram() {
    // copy_file makes no folders, so the links, which bring bin_ into being, have to come first.
    app::testing::link_programs(bin_, kStandins);
    fs::copy_file(kEval, bin_ / "eval");
  }

  // `on_line` sees each output line while eval runs.
  Ran eval(std::vector<std::string> args, const pipeline::LineCallback& on_line = {}) {
    // Waits until the child has ended, so a test that has to act on a running eval either does it
    // from `on_line` or starts the program with ChildProcess::spawn instead.
    auto ran = pipeline::run_process({bin_ / "eval", std::move(args), pipeline::CaptureStdout::yes},
                                     on_line, {});
    EXPECT_TRUE(ran) << ran.error().text();
    Ran r;
    if (!ran) return r;
    r.code = ran->code.value_or(-1);
    r.err = ran->stderr_tail;
    r.out = quillory::testing::output_lines(ran->stdout_text);
    return r;
  }

  // The data folder with the scripted server as its provider.
  db::Pool& data_folder() {
    // The folder is set up on the first call only; later calls hand back the same pool, so a test
    // may call this both to prepare the folder and to get at the database.
    if (!pool_) {
      fs::create_directories(data_);
      // eval refuses a data folder that others can open, so without this step a loose umask would
      // make the runs fail before any job.
      fs::permissions(data_, fs::perms::owner_all);
      pool_ = db::open_database(data_ / "quillory.db").value();
      app::testing::use_scripted_models(*pool_, data_, server_.base_url());
    }
    return *pool_;
  }

  std::vector<std::string> main_args(const fs::path& video) const {
    return {video.string(), "--data", data_.string(), "--mode", "cloud"};
  }

  // The order of these members matters. `bin_` and `data_` are built from `dir_`, and as members
  // are destroyed in reverse order, the pool closes its database and the server stops before the
  // temporary folder goes.
  quillory::testing::TempDir dir_;
  fs::path bin_ = dir_ / "bin";
  fs::path data_ = dir_ / "data";
  peers::ScriptedModelServer server_;
  std::optional<db::Pool> pool_;
};

bool has_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::ranges::any_of(lines, [&](const auto& l) { return l.starts_with(prefix); });
}

// Each case has to end before a job is made. The expected statuses are 2 for a command line that
// gets the main usage text, 101 for a refused argument or setting, and 1 for a pdf or replay run
// that began and failed. The data folder is set up first, so that it is not the reason for a
// refusal.
TEST_F(EvalProgram, ExitStatusesAndMessagesBeforeAnyJob) {
  data_folder();
  // A complete options object followed by a second one. The first takes 75 columns and a space
  // follows, so the surplus begins at column 77; the expected message ends before the number and
  // does not depend on it.
  write_file(dir_ / "two.json", R"({"ai_mode":"cloud","format":"long_form","style":"tutorial",)"
                                R"("density":"low"} {"ai_mode":"local"})");
  const std::string data = data_.string();
  // The last character of kMainUsage is cut off because `err` is compared exactly and the captured
  // error text comes without it. The usage texts of the other modes are compared whole.
  const std::string usage(kMainUsage.substr(0, kMainUsage.size() - 1));
  const std::string refused = "job: enter an http(s) video URL or the path of a local video file";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "…"
  };
  // The order of the checks shows in some cases. "v" is neither a URL nor a file, yet the options
  // error is expected, so the options are read before the source is judged. "PDF" in capitals is
  // taken as a video source, not as the pdf mode.
  const Case cases[] = {
      {{}, 2, usage},
      {{"--data", data, "https://example.com/v"}, 2, usage},
      {{"-", "--data", data}, 101, refused},
      {{(dir_ / "no-such.mp4").string(), "--data", data},
       101,
       "job: There is no file at " + (dir_ / "no-such.mp4").string() +
           ". Check the path, or enter an http(s) video URL."},
      {{"PDF", "--data", data}, 101, refused},
      {{"rerun", data}, 101, std::string(kRerunUsage)},
      {{"replay"}, 101, std::string(kReplayUsage)},
      {{"pdf", "p"}, 101, std::string(kPdfUsage)},
      {{"pdf", (dir_ / "none").string(), (dir_ / "o.pdf").string()},
       1,
       "pdf failed: No such file or directory"},
      {{"replay", (dir_ / "none").string(), "--words", "300"},
       1,
       "replay failed: article.json: No such file or directory"},
      {{"v", "--data", data, "--options", (dir_ / "two.json").string()},
       101,
       "options must be a JobOptions json: trailing characters at line 1 column …"},
      {{"v", "--data", data, "--options", (dir_ / "none.json").string()}, 101, "options file: …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran r = eval(c.args);
    EXPECT_EQ(r.code, c.code);
    // The ellipsis takes three bytes in UTF-8, so its length is taken from a string and not
    // counted as one character. For "options file: …" the error text has to start with "options
    // file: ".
    if (c.err.ends_with("…")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - std::string("…").size())))
          << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(has_prefix(r.out, "JOB="));
    // A usage error prints nothing at all on standard output. For the other statuses only the JOB=
    // line is ruled out, as log lines may stand there.
    if (c.code == 2) {
      EXPECT_TRUE(r.out.empty());
    }
  }
}

TEST_F(EvalProgram, AFolderInUseOrOpenToOthersIsRefused) {
  data_folder();
  {
    // Held by the test's process only within this block. It has to be released before the next
    // run: the check there takes any message that starts with "data folder: ", which the message
    // for a folder in use does too.
    auto lock = platform::InstanceLock::acquire(data_);
    ASSERT_TRUE(lock);
    // v.mp4 is never written. That the message is about the folder shows that the lock is tried
    // before the source is looked at.
    const Ran busy = eval(main_args(dir_ / "v.mp4"));
    EXPECT_EQ(busy.code, 101);
    EXPECT_EQ(busy.err, "data folder: Quillory is already running.");
  }
  fs::permissions(data_, fs::perms::owner_all | fs::perms::others_all);
  const Ran open = eval(main_args(dir_ / "v.mp4"));
  EXPECT_EQ(open.code, 101);
  EXPECT_TRUE(open.err.starts_with("data folder: ")) << open.err;
  // Neither refused run may have left a job in the database.
  EXPECT_EQ(db::fetch_jobs(*pool_).value().size(), 0u);

  // Here the parent folder is missing as well. The source "-" is refused, but only after eval has
  // made the data folder, so its permissions can be looked at without running a job.
  const fs::path fresh = dir_ / "new" / "data";
  const Ran made = eval({"-", "--data", fresh.string()});
  EXPECT_EQ(made.code, 101);
  // The mask keeps the nine read, write and execute bits and leaves out set-user-ID, set-group-ID
  // and sticky, which the file system may add by itself.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(EvalProgram, AnOlderQueuedJobRunsFirstAndABrokenFileFailsAtProbe) {
  // The test uses a queue of its own on the same database to put a job in before eval starts; that
  // makes it the older one.
  jobs::JobQueue queue(data_folder(), data_ / "projects",
                       std::make_shared<quillory::testing::RecordingEventSink>());
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);
  auto older = queue.enqueue_job({video.string(), {.ai_mode = records::AiMode::cloud}});
  ASSERT_TRUE(older) << older.error().text();
  std::string noise;
  // Bytes with no video structure that are the same in each run. The unsigned product wraps around
  // by definition, and the cast keeps the low eight bits after the shift: i = 0 gives 0 and i = 1
  // gives 239.
  for (unsigned i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 2654435761u) >> 11));
  write_file(dir_ / "noise.mp4", noise);
  // The older job's first model call waits until eval has shown its first
  // status, so the older job holds the worker then however fast it would
  // run; its call then fails and the worker moves on to eval's job.
  auto first_status_shown = std::make_shared<peers::StallGate>();
  peers::Reply held = peers::OpenAiFake::error_reply(400, "held request");
  held.stall_after = 0;
  // The gate is shared between the scripted reply and the line callback below, so it lives as long
  // as either needs it.
  held.gate = first_status_shown;
  server_.fake().reply(std::move(held));

  // The gate opens at the first result line that is neither empty nor the JOB= line, which is
  // eval's first status. Later lines call open() again. If no status were ever shown, the older
  // job's call would stay held.
  const Ran r = eval(main_args(dir_ / "noise.mp4"), [&](std::string_view line) {
    if (quillory::testing::is_result_line(line) && !line.empty() && !line.starts_with("JOB="))
      first_status_shown->open();
  });
  EXPECT_EQ(r.code, 1);
  const std::vector<std::string> lines = result_lines(r.out);
  // Makes sure the fixed positions read below exist before they are used.
  ASSERT_GE(lines.size(), 6u) << ::testing::PrintToString(r.out);
  ASSERT_TRUE(lines[0].starts_with("JOB=")) << lines[0];
  const std::string id = lines[0].substr(4);
  EXPECT_TRUE(util::is_uuid(id)) << id;
  EXPECT_EQ(lines[1], "queued  0%");  // the older job has the worker
  // The older job has left the queue, so the order was by age and eval did not put its own job
  // first.
  EXPECT_NE(db::fetch_job(*pool_, older->id).value().status, records::JobStatus::queued);
  auto failed =
      std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("FAILED: "); });
  ASSERT_NE(failed, lines.end());
  // The line before is there to be read, because the first line was already shown to be the JOB=
  // line and so cannot be the FAILED one.
  EXPECT_TRUE((failed - 1)->starts_with("failed Probe ")) << *(failed - 1);
  EXPECT_EQ(*failed,
            "FAILED: probe: This file is not a video Quillory can read. Choose another file.");
  ASSERT_EQ(*(failed + 1), "USAGE");
  EXPECT_EQ(lines.back(), "PROJECT_DIR=" + (data_ / "projects" / id).string());
  EXPECT_TRUE((lines.end() - 2)->starts_with("  TOTAL calls ")) << *(lines.end() - 2);
  // eval's own command line and those of servers started for this folder name the path; once the
  // run has ended, none may be left.
  EXPECT_TRUE(processes_naming(data_.string()).empty());
}

// SIGTERM while the speech server works on the job: the run ends through
// its own exit path, so the server goes with it and the job waits in the
// queue for the next run instead of staying `running`.
TEST_F(EvalProgram, ASignalEndsTheRunInOrder) {
  fs::create_directories(data_);
  fs::permissions(data_, fs::perms::owner_all);
  pool_ = db::open_database(data_ / "quillory.db").value();
  const fs::path requests = dir_ / "speech-requests.jsonl";
  // The speech answer is held back for 120000 ms, two minutes, which keeps the job in its
  // transcription while the signal is sent. The record file tells the test when the request has
  // come in.
  app::testing::use_scripted_models(*pool_, data_, server_.base_url(),
                                    {{"reply_delay_ms", 120000}, {"record", requests.string()}});
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);

  const std::vector<std::string> args = main_args(video);
  const fs::path log = dir_ / "eval.log";
  // Started without waiting for its end, since the test needs the process id to send the signal.
  // The output goes to a file that can be read while the program runs and shown when a wait fails.
  auto child = platform::ChildProcess::spawn(bin_ / "eval", args, {.log_file = log});
  ASSERT_TRUE(child) << child.error().message();
  const auto asked = [&] {
    // The file may exist before its first request is written, so it also has to hold something.
    return fs::exists(requests) && !quillory::testing::read_file(requests).empty();
  };
  ASSERT_TRUE(app::testing::eventually(asked, 120s)) << quillory::testing::read_file(log);
  // eval is still running and its own arguments name the data folder, so this list must not be
  // empty. That shows the search works, which gives the empty list after the exit its meaning.
  const std::vector<std::string> servers = processes_naming(data_.string());
  ASSERT_FALSE(servers.empty());

  ASSERT_EQ(kill(child->pid(), SIGTERM), 0);
  std::optional<platform::ExitStatus> status;
  // An error from try_wait counts as "not ended yet", so the polling goes on until the time limit
  // and the test fails there with the log.
  ASSERT_TRUE(app::testing::eventually(
      [&] { return (status = child->try_wait().value_or(std::nullopt)).has_value(); }, 60s))
      << quillory::testing::read_file(log);
  // SIGTERM is 15 on Linux, so the expected code is 143, the number a shell gives for a program
  // ended by that signal.
  EXPECT_EQ(status->code, 128 + SIGTERM) << quillory::testing::read_file(log);
  const std::string output = quillory::testing::read_file(log);
  EXPECT_NE(output.find("stopped by SIGTERM"), std::string::npos) << output;
  // The speech server was the program's child: not stopped and waited
  // for, it would outlive it.
  EXPECT_TRUE(processes_naming(data_.string()).empty());
  auto jobs = db::fetch_jobs(*pool_).value();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].status, records::JobStatus::queued);
  // The job keeps the stage it was stopped in, although its status has gone back to queued.
  EXPECT_EQ(jobs[0].stage, records::Stage::transcribe);
}

TEST_F(EvalProgram, ARealRunEndsDoneWithItsArticleAndUsage) {
  data_folder();
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);

  const Ran r = eval(main_args(video));
  EXPECT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> lines = result_lines(r.out);
  ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(r.out);
  ASSERT_TRUE(lines[0].starts_with("JOB="));
  const std::string id = lines[0].substr(4);
  auto usage = std::ranges::find(lines, "USAGE");
  ASSERT_NE(usage, lines.end());
  // Reading the line before USAGE is in range, as the first line is the JOB= line. The last status
  // has to stand directly before the report.
  EXPECT_EQ(*(usage - 1), "done  100%");
  EXPECT_FALSE(has_prefix(lines, "FAILED: "));
  // The scripted server's calls, one line each for the cloud provider's steps.
  EXPECT_TRUE(std::any_of(usage + 1, lines.end(),
                          [](const auto& l) { return l.starts_with("  scripted "); }));
  EXPECT_TRUE((lines.end() - 2)->starts_with("  TOTAL calls "));
  EXPECT_EQ(lines.back(), "PROJECT_DIR=" + (data_ / "projects" / id).string());

  // The two checks differ: `article` says that the query worked, `*article` that the job has an
  // article.
  auto article = db::fetch_article_for_job(*pool_, id);
  ASSERT_TRUE(article && *article);
  EXPECT_EQ(db::fetch_article_summaries(*pool_).value().size(), 1u);
  // Compared with an empty list rather than asked whether it is empty, so that a failure prints
  // the faults found.
  EXPECT_EQ(quillory::testing::job_article_faults(data_ / "projects" / id),
            std::vector<std::string>{});
  // A finished job gives up its large media files. The rerun test builds on this: download and
  // audio have to run again there whichever stage is chosen.
  for (const char* file : {"video.mp4", "audio.wav"})
    EXPECT_FALSE(fs::exists(data_ / "projects" / id / file)) << file;
  EXPECT_TRUE(processes_naming(data_.string()).empty());
}

// No Secret Service and no display, as on a server reached over ssh: a run
// in cloud mode against a provider that needs no key never asks the
// credential store, and ends with its article.
TEST_F(EvalProgram, ACloudRunNeedsNoCredentialStoreForAProviderWithoutAKey) {
  data_folder();
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);
  const fs::path log = dir_ / "eval.log";
  // The bus address names a socket that is never made and DISPLAY is empty, so an attempt to reach
  // the credential store would fail and could show in the log.
  auto child = platform::ChildProcess::spawn(
      bin_ / "eval", main_args(video),
      {.log_file = log,
       .environment = {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
                       "DISPLAY="}});
  ASSERT_TRUE(child) << child.error().message();
  std::optional<platform::ExitStatus> status;
  // This limit covers a whole run to the finished article, hence the longer time than for a
  // program that only has to stop.
  ASSERT_TRUE(app::testing::eventually(
      [&] { return (status = child->try_wait().value_or(std::nullopt)).has_value(); }, 600s))
      << quillory::testing::read_file(log);
  const std::string output = quillory::testing::read_file(log);
  EXPECT_EQ(status->code, 0) << output;
  // The line breaks on both sides make sure the text is a whole line and not part of a longer one.
  EXPECT_NE(output.find("\ndone  100%\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("credential store"), std::string::npos) << output;
  const std::vector<std::string> lines = result_lines(quillory::testing::output_lines(output));
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines[0].starts_with("JOB=")) << lines[0];
  EXPECT_EQ(quillory::testing::job_article_faults(data_ / "projects" / lines[0].substr(4)),
            std::vector<std::string>{});
}

// Every stage marker of the job set back in time, so that a rewritten one shows.
void age_markers(const fs::path& job_dir) {
  // The cast relies on the stages being numbered from 0 to kStageCount - 1 without a gap.
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    const fs::path marker = jobs::stage_marker_path(job_dir, static_cast<records::Stage>(i));
    // The default value is the file clock's epoch, a fixed time that no stage finishing now would
    // leave on its marker. Stages without a marker are skipped, because setting the time of a
    // missing file throws.
    if (fs::exists(marker)) fs::last_write_time(marker, fs::file_time_type{});
  }
}

// The stages whose marker was written since age_markers.
std::vector<std::string> rewritten_markers(const fs::path& job_dir) {
  // The names come in the order of the stages, so expected lists have to be written in that order
  // too. A marker that was removed and not written again is left out.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    const auto stage = static_cast<records::Stage>(i);
    const fs::path marker = jobs::stage_marker_path(job_dir, stage);
    if (fs::exists(marker) && fs::last_write_time(marker) != fs::file_time_type{})
      names.emplace_back(records::stage_name(stage));
  }
  return names;
}

// All reruns below use one job and its folder, one after the other. Their order matters: later
// steps remove the markers and script the server to answer badly.
TEST_F(EvalProgram, ARerunRunsTheJobAgainFromTheChosenStage) {
  data_folder();
  const fs::path video = dir_ / "talk.mp4";
  fs::copy_file(quillory::testing::fixture_file("intake_cuts.mp4"), video);
  const Ran first = eval(main_args(video));
  ASSERT_EQ(first.code, 0) << first.err << ::testing::PrintToString(result_lines(first.out));
  const std::string id = result_lines(first.out)[0].substr(4);
  const fs::path job_dir = data_ / "projects" / id;
  EXPECT_EQ(quillory::testing::job_article_faults(job_dir), std::vector<std::string>{});
  auto rerun = [&](std::vector<std::string> stage) {
    std::vector<std::string> args{"rerun", data_.string(), id};
    args.insert(args.end(), stage.begin(), stage.end());
    // Done right before each run, so the markers found new afterwards belong to that run alone.
    age_markers(job_dir);
    return eval(args);
  };
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<std::string> stage;
    Names rewritten;
  };
  // A done job has lost its video and audio, so download and audio run again each time.
  const Case cases[] = {
      {{}, {"download", "audio", "write", "illustrate", "assemble"}},
      {{"assemble"}, {"download", "audio", "assemble"}},
      {{"frame-understanding"},
       {"download", "audio", "frame_understanding", "topics", "outline", "frame_matching", "write",
        "illustrate", "assemble"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stage));
    const std::string before = db::fetch_article_for_job(*pool_, id).value()->id;
    const Ran r = rerun(c.stage);
    EXPECT_EQ(r.code, 0) << r.err;
    const auto lines = result_lines(r.out);
    // A rerun that succeeds prints neither a JOB= line nor a done line, unlike a main run; the
    // project folder still comes last.
    EXPECT_FALSE(has_prefix(lines, "JOB=") || has_prefix(lines, "done ")) << lines.front();
    EXPECT_EQ(lines.back(), "PROJECT_DIR=" + job_dir.string());
    EXPECT_EQ(rewritten_markers(job_dir), c.rewritten);
    if (c.rewritten.size() > 1) {
      // The new id shows that the rerun stored a new article in place of the one the job had
      // before.
      EXPECT_NE(db::fetch_article_for_job(*pool_, id).value()->id, before);
    }
  }
  // Every marker goes: the whole job runs again.
  const Ran all = rerun({"probe"});
  EXPECT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(rewritten_markers(job_dir).size(), records::kStageCount);

  // No ".stages" folder: nothing to remove, the job still ends done.
  fs::remove_all(job_dir / ".stages");
  EXPECT_EQ(rerun({}).code, 0);
  // Read from the database, since a rerun's output has no done line.
  EXPECT_EQ(db::fetch_job(*pool_, id).value().status, records::JobStatus::done);

  // A step that fell back: the done job says so before its report.
  server_.script("proofread", {peers::ScriptStep::reply("All good!").repeated()});
  const Ran noted = rerun({"write"});
  // A fallback in proofreading is not a failure: the job still ends done with status 0, and the
  // warning tells the user what was left undone.
  EXPECT_EQ(noted.code, 0) << noted.err;
  const auto noted_lines = result_lines(noted.out);
  auto report = std::ranges::find(noted_lines, "USAGE");
  ASSERT_NE(report, noted_lines.begin()) << ::testing::PrintToString(noted.out);
  EXPECT_EQ(*(report - 1),
            "WARNING=The proofreading of part of the article could not be done: the AI model's "
            "answers were not JSON; spelling and typing mistakes in it may remain.");

  // The write failing again: its error, the report and the project line.
  for (const char* name : {"fast_article", "section", "framing", "faq", "extras"})
    server_.script(name,
                   {peers::ScriptStep::failure(401, "bad key", "authentication_error").repeated()});
  // The scripted failures repeat, so trying a call again cannot rescue the stage. This comes last
  // because the scripts stay on the server.
  const Ran failed = rerun({"write"});
  EXPECT_EQ(failed.code, 1);
  const auto lines = result_lines(failed.out);
  auto line = std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("FAILED: "); });
  ASSERT_NE(line, lines.end()) << ::testing::PrintToString(failed.out);
  EXPECT_TRUE(line->starts_with("FAILED: write: ")) << *line;
  EXPECT_EQ(*(line + 1), "USAGE");
  EXPECT_EQ(lines.back(), "PROJECT_DIR=" + job_dir.string());
  EXPECT_TRUE(processes_naming(data_.string()).empty());
}

TEST_F(EvalProgram, ThePdfModeNamesTheOutputAsGiven) {
  // This mode needs only a folder with an article.json: no database and no model server are set up
  // for it.
  fs::create_directories(dir_ / "job");
  write_file(dir_ / "job" / "article.json",
             writing::article_to_json({.title = "T", .language = "en"}));
  const fs::path out = dir_ / "job.pdf";
  const Ran r = eval({"pdf", (dir_ / "job").string(), out.string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::vector<std::string>{"PDF=" + out.string()});
  EXPECT_TRUE(fs::is_regular_file(out));

  // A character no face has: printed as a box, and said once.
  write_file(
      dir_ / "job" / "article.json",
      writing::article_to_json(
          {.title = "Launch \U0001F680", .language = "en", .intro = "\U0001F389 \U0001F680"}));
  // Two different characters lack a glyph and one of them occurs twice, in the title and in the
  // introduction, yet a single warning is expected and the status stays 0. The PDF of the first
  // run is at the same path and is replaced.
  const Ran warned = eval({"pdf", (dir_ / "job").string(), out.string()});
  EXPECT_EQ(warned.code, 0) << warned.err;
  EXPECT_EQ(warned.out, (std::vector<std::string>{
                            "PDF=" + out.string(),
                            "PDF_WARNING=Some characters could not be printed in the PDF and show "
                            "as empty boxes."}));
}

// The export mode's social post comes from the window's own writer, with
// the job's AI setup: the folder given is the job's in the data folder.
TEST_F(EvalProgram, TheExportModeWritesASocialPostWithTheJobsAiSetup) {
  jobs::JobQueue queue(data_folder(), data_ / "projects",
                       std::make_shared<quillory::testing::RecordingEventSink>());
  // The job is only put in the queue and never run; its article is stored by hand below, so no
  // video is fetched.
  auto job = queue.enqueue_job({"https://host/v", {.ai_mode = records::AiMode::cloud}});
  ASSERT_TRUE(job) << job.error().text();
  // The JSON library takes a braced list of name and value pairs as an object, and the extra pair
  // of braces around it makes an array with that one object. So `content` is an array with one
  // paragraph, which in turn holds an array with one text.
  const nlohmann::json doc = {
      {"type", "doc"},
      {"content",
       {{{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", "Drag the edge."}}}}}}}};
  ASSERT_TRUE(db::store_generated_article(*pool_, job->id, "Trimming", "en", doc.dump(), 3, "p"));
  // The answer comes in two pieces. The file has to hold them joined, with a line break at the
  // end.
  server_.fake().reply_text({"Trim a clip: ", "drag its edge."});
  const fs::path out = dir_ / "post.txt";
  const fs::path project = data_ / "projects" / job->id;
  const Ran r = eval(
      {"export", project.string(), "--format", "social", out.string(), "--platform", "x_post"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The set-up's log lines may come first; the result line ends the output.
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), "SOCIAL=" + out.string());
  EXPECT_EQ(quillory::testing::read_file(out), "Trim a clip: drag its edge.\n");
  const auto bodies = server_.fake().chat_bodies();
  // Writing the post takes exactly one model call, and that one carries both the article's text
  // and the instruction for the chosen platform.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0].dump().find("Drag the edge."), std::string::npos);
  EXPECT_NE(bodies[0].dump().find("Write this for X"), std::string::npos);

  // Anywhere else there is no AI setup to write it with.
  fs::create_directories(dir_ / "job");
  // The folder exists, so the refusal is about where it lies and not about a missing path.
  const Ran elsewhere =
      eval({"export", (dir_ / "job").string(), "--format", "social", out.string()});
  EXPECT_EQ(elsewhere.code, 1);
  EXPECT_NE(elsewhere.err.find("give the job's folder in a data folder"), std::string::npos)
      << elsewhere.err;
}

TEST_F(EvalProgram, TheReplayModeNamesTheFileItWrote) {
  const fs::path project = dir_ / "job";
  write_file(project / "article.json", writing::article_to_json({.title = "T", .language = "en"}));
  write_file(project / "frames.json", "[]");
  write_file(project / "transcript.json", media::serialize_transcript({.source = "whisper"}));
  const Ran r = eval({"replay", project.string(), "--words", "+3000"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The result goes to a file of its own beside article.json, and the line naming it is all that
  // standard output holds.
  EXPECT_EQ(r.out,
            std::vector<std::string>{"REPLAYED=" + (project / "article.replayed.json").string()});
  EXPECT_TRUE(fs::is_regular_file(project / "article.replayed.json"));
}

TEST_F(EvalProgram, ARerunOfAJobThatIsNotThereStopsBeforeTouchingAnything) {
  data_folder();
  const std::string missing = util::random_uuid();
  // The folder and a marker exist for an id that has no job in the database, so a rerun that
  // looked only at the folder would find something to work on.
  fs::create_directories(data_ / "projects" / missing / ".stages");
  write_file(data_ / "projects" / missing / ".stages" / "write.done", "");
  const Ran unknown = eval({"rerun", data_.string(), missing});
  EXPECT_EQ(unknown.code, 101);
  EXPECT_NE(unknown.err.find("retry: job " + missing), std::string::npos) << unknown.err;
  EXPECT_TRUE(db::fetch_jobs(*pool_).value().empty());

  // An id that is not a UUID would become a path: refused before any marker goes.
  fs::create_directories(data_ / ".stages");
  // With ".." as the id, projects/.. is the data folder itself, so a rerun from assemble that took
  // the id as a path would remove this marker.
  write_file(data_ / ".stages" / "assemble.done", "");
  const Ran outside = eval({"rerun", data_.string(), "..", "assemble"});
  EXPECT_EQ(outside.code, 101);
  EXPECT_NE(outside.err.find("retry: job .."), std::string::npos) << outside.err;
  EXPECT_TRUE(fs::exists(data_ / ".stages" / "assemble.done"));

  // A misspelt stage is refused with the stages to choose from, not run from
  // another one.
  write_file(data_ / "projects" / missing / ".stages" / "write.done", "");
  // One name is a typing mistake, the other differs only in its capital letter, so stage names are
  // matched by case. There is no job with this id either; the stage error shows that the name is
  // checked before the job is looked up.
  for (const char* stage : {"wirte", "Write"}) {
    SCOPED_TRACE(stage);
    const Ran misspelt = eval({"rerun", data_.string(), missing, stage});
    EXPECT_EQ(misspelt.code, 101);
    EXPECT_NE(misspelt.err.find(std::string("stage: there is no stage \"") + stage +
                                "\"; the stages are probe, download, subtitles, audio, transcribe, "
                                "scenes, frames, frame_understanding, topics, outline, "
                                "frame_matching, write, illustrate, assemble"),
              std::string::npos)
        << misspelt.err;
    EXPECT_TRUE(fs::exists(data_ / "projects" / missing / ".stages" / "write.done"));
  }
}

}  // namespace eval_program_test
}  // namespace quillory::eval
