// The desktop program itself, started as a user's session would start it:
// the first start with its window, the ends of a start-up that cannot go
// on, a second copy on the same folder, the local servers at exit, and the
// colour of its log lines. Every run reports a 4 GiB computer, so the
// start-up downloads no model, but the one that asks for a bigger one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_testing.hpp"
#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/sqlite.hpp"
#include "fixtures/built_fixtures.hpp"
#include "jobs/events.hpp"
#include "jobs/queue.hpp"
#include "media/image.hpp"
#include "shell/accessible_alerts.hpp"
#include "shell/program_run.hpp"
#include "shell/x_windows.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::eventually;
using quillory::testing::kWaitLimit;
using testing::ProgramRun;
using testing::WindowSize;

const fs::path kProgram = QUILLORY_PROGRAM;
const fs::path kSmallMemory = QUILLORY_SMALL_MEMORY;
const fs::path kStandins = STANDIN_DIR;
const fs::path kScreenshots = QUILLORY_SCREENSHOTS_DIR;
constexpr WindowSize kStartSize{1280, 860};

bool has_colour_codes(const std::string& output) {
  return output.find("\x1b[") != std::string::npos;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_);
    ASSERT_TRUE(x_.ok()) << "no display: run under xvfb-run";
  }

  // A user's session: this process's environment with its own home and
  // data home, less the variables `unset`, plus the NAME=VALUE of `set`.
  // The page's timed update check goes to a closed loopback proxy, never
  // to the release update service.
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& unset = {},
                                    const std::vector<std::string>& set = {},
                                    const fs::path& program = kProgram) {
    std::vector<std::string> environment;
    for (const std::string& name : unset) {
      environment.push_back("-u");
      environment.push_back(name);
    }
    for (const std::string& value :
         {"HOME=" + home_.string(), "XDG_DATA_HOME=" + (dir_ / "xdg").string(),
          "LD_PRELOAD=" + kSmallMemory.string(), std::string("NO_AT_BRIDGE=1"),
          std::string("https_proxy=http://127.0.0.1:9")}) {
      if (std::ranges::find(unset, value.substr(0, value.find('='))) == unset.end()) {
        environment.push_back(value);
      }
    }
    environment.insert(environment.end(), set.begin(), set.end());
    const fs::path log = dir_ / ("run" + std::to_string(++runs_) + ".log");
    return std::make_unique<ProgramRun>(program, environment, log);
  }
  // The program's window "Quillory", once it is on the screen.
  std::optional<unsigned long> window_of(ProgramRun& run) {
    std::optional<unsigned long> window;
    eventually([&] { return (window = x_.find_window(run.pid(), "Quillory")).has_value(); });
    return window;
  }

  testing::XServer x_;
  quillory::testing::TempDir dir_;
  const fs::path home_ = dir_ / "home";
  const fs::path data_ = dir_ / "xdg" / "com.quillory.app";
  int runs_ = 0;
};

TEST_F(ProgramTest, FirstStartMakesTheDataFolderAndOpensTheWindow) {
  auto run = start();
  auto window = window_of(*run);
  ASSERT_TRUE(window) << run->output();
  EXPECT_EQ(x_.size(*window), kStartSize);
  ASSERT_TRUE(eventually([&] { return fs::exists(data_ / "quillory.db"); })) << run->output();
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(data_ / "projects"));

  // The front end has drawn when the window's middle row shows the page's
  // background colour (#eef4ff); before, it is black, then the bare
  // window's colour.
  const fs::path shot = kScreenshots / "first-start.png";
  ASSERT_TRUE(eventually(
      [&] {
        testing::screenshot(shot);
        auto picture =
            media::decode_picture(quillory::testing::read_file(shot), media::PictureKind::png);
        if (!picture) return false;
        const auto row = picture->row(kStartSize.height / 2);
        for (std::size_t x = 0; x + 3 <= row.size(); x += picture->channels()) {
          if (row[x] == 0xee && row[x + 1] == 0xf4 && row[x + 2] == 0xff) return true;
        }
        return false;
      },
      60s))
      << run->output();

  // The window takes the smaller size first; the program answers by
  // growing it back to its minimum.
  x_.resize(*window, {800, 600});
  std::optional<WindowSize> resized;
  EXPECT_TRUE(eventually([&] {
    resized = x_.size(*window);
    return resized && *resized != kStartSize && resized->width >= 1024 && resized->height >= 700;
  })) << run->output();
  ASSERT_TRUE(resized);
  EXPECT_GE(resized->width, 1024);
  EXPECT_GE(resized->height, 700);

  x_.close(*window);
  auto status = run->wait_exit(kWaitLimit);
  ASSERT_TRUE(status) << run->output();
  EXPECT_EQ(status->code, 0) << run->output();

  auto db = db::Connection::open(data_ / "quillory.db", 5s, db::OpenMode::inspect);
  ASSERT_TRUE(db);
  auto jobs = db->prepare("SELECT count(*) AS n FROM jobs");
  ASSERT_TRUE(jobs) << jobs.error().text();  // migrated
  EXPECT_FALSE(fs::exists(data_ / "projects"));
}

// On the very first start the wizard waits for the user's choice of AI
// mode, and nothing is downloaded meanwhile, even on a computer big enough
// for the recommended models: the log says the downloads wait, and names
// none. (Choosing starts them; the set-up's own tests follow that.)
TEST_F(ProgramTest, AFirstStartDownloadsNoModelBeforeAnAiModeIsChosen) {
  // No address may bypass the closed loopback proxy.
  auto run = start({"no_proxy", "NO_PROXY"}, {"QUILLORY_TEST_MEMORY_GIB=16"});
  auto window = window_of(*run);
  ASSERT_TRUE(window) << run->output();
  const std::string waiting = "model downloads wait until an AI mode is chosen";
  ASSERT_TRUE(eventually([&] { return run->output().find(waiting) != std::string::npos; }))
      << run->output();
  EXPECT_EQ(run->output().find("downloading the best"), std::string::npos) << run->output();
  x_.close(*window);
  auto status = run->wait_exit(kWaitLimit);
  ASSERT_TRUE(status) << run->output();
  EXPECT_EQ(status->code, 0) << run->output();
  EXPECT_EQ(run->output().find("downloading the best"), std::string::npos) << run->output();
}

// Each failure is one line on standard error and the same line in an error
// dialog, read and closed here as a screen reader's user would; the
// program ends when the dialog is closed.
TEST_F(ProgramTest, AStartThatCannotGoOnSaysWhyInADialogAndOnStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;
    std::vector<std::string> set;
    std::function<void()> prepare;
    std::string line;
    const char* screenshot;  // none: no picture of this dialog
  };
  const std::string noise(4096, '\x5a');
  const fs::path home_data = home_ / ".local" / "share" / "com.quillory.app";
  // No CAP_DAC_OVERRIDE, so the folder's modes hold even for root.
  const std::vector<std::string> without_override = {
      "/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
  const Case cases[] = {
      {"a database file that is no database",
       {"NO_AT_BRIDGE"},
       {"NO_COLOR=1"},
       [&] { quillory::testing::write_file(data_ / "quillory.db", noise); },
       "Quillory could not start: cannot open the database " + data_.string() +
           "/quillory.db (file is not a database)",
       nullptr},
      {"no data folder",
       {"HOME", "XDG_DATA_HOME", "NO_AT_BRIDGE"},
       {"NO_COLOR="},
       [] {},
       "Quillory could not start: could not find the data folder: HOME is not set",
       nullptr},
      {"a data folder that cannot be written",
       {"XDG_DATA_HOME", "NO_AT_BRIDGE"},
       without_override,
       [&] {
         fs::create_directories(home_data);
         fs::permissions(home_data, fs::perms::owner_read | fs::perms::owner_exec);
       },
       "Quillory could not start: cannot write to ~/.local/share/com.quillory.app (Permission "
       "denied)",
       "startup-failure-read-only.png"},
  };
  testing::AccessibleAlerts alerts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "xdg");
    if (fs::exists(home_data)) fs::permissions(home_data, fs::perms::owner_all);
    fs::remove_all(home_ / ".local");
    c.prepare();
    x_.watch_creations();
    auto run = start(c.unset, c.set);
    auto alert = alerts.wait_for_alert("quillory", kWaitLimit);
    ASSERT_TRUE(alert) << run->output();
    EXPECT_EQ(alert->texts, std::vector<std::string>{c.line});
    EXPECT_EQ(alert->buttons, std::vector<std::string>{"Close"});
    if (c.screenshot != nullptr) testing::screenshot(kScreenshots / c.screenshot);
    EXPECT_TRUE(run->running());  // it waits for the user
    ASSERT_TRUE(alerts.press("quillory", "Close"));
    auto status = run->wait_exit(kWaitLimit);
    ASSERT_TRUE(status) << run->output();
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(run->output().find(c.line + "\n"), std::string::npos) << run->output();
    EXPECT_EQ(std::ranges::count(x_.created(), kStartSize), 1);  // the window existed first
    if (fs::exists(data_ / "quillory.db")) {                     // the damaged one: left as it was
      EXPECT_EQ(quillory::testing::read_file(data_ / "quillory.db"), noise);
    }
  }
  if (fs::exists(home_data)) fs::permissions(home_data, fs::perms::owner_all);
}

// Without a display nothing can be shown: standard error alone says why.
TEST_F(ProgramTest, WithoutADisplayOnlyStandardErrorSaysWhy) {
  x_.watch_creations();
  auto run = start({"DISPLAY", "WAYLAND_DISPLAY"});
  auto status = run->wait_exit(20s);
  ASSERT_TRUE(status) << run->output();
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(run->output().find(
                "error while building Quillory: cannot open a display: DISPLAY is not set\n"),
            std::string::npos)
      << run->output();
  // The display is shared with tests that do not take turns on it, so only
  // a window of the program's own size counts.
  EXPECT_EQ(std::ranges::count(x_.created(), kStartSize), 0);
}

// Pid of the running server that the data folder's pid file records.
std::optional<pid_t> recorded_server(const fs::path& data_dir, const char* program) {
  const fs::path file = data_dir / "servers" / (std::string(program) + ".pid");
  if (!fs::exists(file)) return std::nullopt;
  const pid_t pid = std::stoi(quillory::testing::read_file(file));
  return pid > 0 ? std::optional(pid) : std::nullopt;
}

bool process_exists(pid_t pid) { return kill(pid, 0) == 0; }

// A job already queued in the data folder whose speech server (the
// stand-in beside a copy of the program) is busy with it when the test
// acts: a local server runs.
class BusyServerTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    app::testing::link_programs(bin_, kStandins);
    fs::copy_file(kProgram, bin_ / "quillory");
    quillory::testing::write_file(
        data_ / "models" / "whisper" / "ggml-base.bin",
        R"({"reply_delay_ms": 120000, "record": ")" + requests_.string() + R"("})");
    auto pool = db::open_database(data_ / "quillory.db", {});
    ASSERT_TRUE(pool) << pool.error().text();
    jobs::JobQueue queue(*pool, data_ / "projects", std::make_shared<jobs::SilentEventSink>());
    auto job = queue.enqueue_job(
        {quillory::testing::fixture_file("intake_cuts.mp4").string(), records::JobOptions{}});
    ASSERT_TRUE(job) << job.error().text();
    job_id_ = job->id;
  }

  long requests_made() const {
    return std::ranges::count(quillory::testing::read_file(requests_), '\n');
  }
  records::JobStatus job_status() const {
    auto pool = db::open_database(data_ / "quillory.db", {});
    return db::fetch_job(pool.value(), job_id_).value().status;
  }

  const fs::path bin_ = dir_ / "bin";
  const fs::path requests_ = dir_ / "speech-requests.jsonl";
  std::string job_id_;
};

TEST_F(BusyServerTest, ASecondCopyChangesNothingAndClosingStopsTheServerBeforeTheEnd) {
  const fs::path& bin = bin_;
  auto first = start({}, {"NO_COLOR=1"}, bin / "quillory");
  auto window = window_of(*first);
  ASSERT_TRUE(window) << first->output();
  ASSERT_TRUE(eventually([&] { return requests_made() == 1; }, 60s)) << first->output();
  const auto server = recorded_server(data_, "whisper-server");
  ASSERT_TRUE(server);
  ASSERT_TRUE(process_exists(*server));

  // The second copy says so in its dialog and ends when it is closed.
  testing::AccessibleAlerts alerts;
  auto second = start({"NO_AT_BRIDGE"}, {}, bin / "quillory");
  const std::string refusal = "Quillory could not start: Quillory is already running.";
  auto alert = alerts.wait_for_alert("quillory", kWaitLimit);
  ASSERT_TRUE(alert) << second->output();
  EXPECT_EQ(alert->texts, std::vector<std::string>{refusal});
  ASSERT_TRUE(alerts.press("quillory", "Close"));
  auto refused = second->wait_exit(kWaitLimit);
  ASSERT_TRUE(refused) << second->output();
  EXPECT_EQ(refused->code, 1);
  EXPECT_NE(second->output().find(refusal + "\n"), std::string::npos) << second->output();
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(process_exists(*server));
  EXPECT_EQ(recorded_server(data_, "whisper-server"), server);

  x_.close(*window);
  auto status = first->wait_exit(kWaitLimit);
  ASSERT_TRUE(status) << first->output();
  EXPECT_EQ(status->code, 0) << first->output();
  // The server was a child of the program: had it not been stopped and
  // waited for, it would outlive the program.
  EXPECT_FALSE(process_exists(*server));
  if (process_exists(*server)) kill(*server, SIGKILL);
  EXPECT_FALSE(fs::exists(data_ / "servers" / "whisper-server.pid"));
  EXPECT_NE(first->output().find("quillory_lib::"), std::string::npos) << first->output();
  EXPECT_FALSE(has_colour_codes(first->output())) << first->output();

  // The job went back to the queue at its stage; the next start takes it up
  // again, and an empty NO_COLOR keeps the colours.
  EXPECT_EQ(job_status(), records::JobStatus::queued);
  auto again = start({}, {"NO_COLOR="}, bin / "quillory");
  window = window_of(*again);
  ASSERT_TRUE(window) << again->output();
  ASSERT_TRUE(eventually([&] { return requests_made() == 2; }, 60s)) << again->output();
  const auto next_server = recorded_server(data_, "whisper-server");
  x_.close(*window);
  ASSERT_TRUE(again->wait_exit(kWaitLimit)) << again->output();
  ASSERT_TRUE(next_server);
  EXPECT_FALSE(process_exists(*next_server));
  if (process_exists(*next_server)) kill(*next_server, SIGKILL);
  EXPECT_TRUE(has_colour_codes(again->output())) << again->output();
}

// SIGTERM, SIGINT and SIGHUP take the path of a closed window: the server
// is stopped and waited for, the job goes back to the queue, the logs are
// flushed, and the status tells which signal it was.
TEST_F(BusyServerTest, ASignalEndsTheProgramAsClosingTheWindowDoes) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const long before = requests_made();
    auto run = start({}, {"NO_COLOR=1"}, bin_ / "quillory");
    ASSERT_TRUE(window_of(*run)) << run->output();
    ASSERT_TRUE(eventually([&] { return requests_made() == before + 1; }, 60s)) << run->output();
    const auto server = recorded_server(data_, "whisper-server");
    ASSERT_TRUE(server);
    ASSERT_TRUE(process_exists(*server));

    ASSERT_EQ(kill(run->pid(), signal), 0);
    auto status = run->wait_exit(kWaitLimit);
    ASSERT_TRUE(status) << run->output();
    EXPECT_EQ(status->code, 128 + signal) << run->output();
    EXPECT_FALSE(process_exists(*server));
    if (process_exists(*server)) kill(*server, SIGKILL);
    EXPECT_FALSE(fs::exists(data_ / "servers" / "whisper-server.pid"));
    EXPECT_EQ(job_status(), records::JobStatus::queued);
    EXPECT_NE(run->output().find("quillory_lib::"), std::string::npos) << run->output();
  }
}

}  // namespace
}  // namespace quillory::shell
