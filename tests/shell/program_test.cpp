// The desktop program itself, started as a user's session would start it:
// the first start with its window, the ends of a start-up that cannot go
// on, and the colour of its log lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/sqlite.hpp"
#include "media/image.hpp"
#include "shell/program_run.hpp"
#include "shell/x_windows.hpp"
#include "support/temp_dir.hpp"

namespace quillory::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramRun;
using testing::WindowSize;

const fs::path kProgram = QUILLORY_PROGRAM;
const fs::path kScreenshots = QUILLORY_SCREENSHOTS_DIR;
constexpr WindowSize kStartSize{1280, 860};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

bool has_colour_codes(const std::string& output) { return output.find("\x1b[") != std::string::npos; }

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    fs::create_directories(home_);
    EXPECT_TRUE(x_.ok()) << "no display: run under xvfb-run";
  }

  // A user's session: this process's environment with its own home and
  // data home, less the variables `unset`, plus the NAME=VALUE of `set`.
  std::unique_ptr<ProgramRun> start(const std::vector<std::string>& unset = {},
                                    const std::vector<std::string>& set = {}) {
    std::vector<std::string> environment;
    for (const std::string& name : unset) {
      environment.push_back("-u");
      environment.push_back(name);
    }
    for (const std::string& value : {"HOME=" + home_.string(),
                                     "XDG_DATA_HOME=" + (dir_ / "xdg").string(),
                                     std::string("NO_AT_BRIDGE=1")}) {
      if (std::ranges::find(unset, value.substr(0, value.find('='))) == unset.end()) {
        environment.push_back(value);
      }
    }
    environment.insert(environment.end(), set.begin(), set.end());
    const fs::path log = dir_ / ("run" + std::to_string(++runs_) + ".log");
    return std::make_unique<ProgramRun>(kProgram, environment, log);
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
  auto run = start({"NO_COLOR"});
  auto window = window_of(*run);
  ASSERT_TRUE(window) << run->output();
  EXPECT_EQ(x_.size(*window), kStartSize);
  ASSERT_TRUE(eventually([&] { return fs::exists(data_ / "quillory.db"); })) << run->output();
  EXPECT_EQ(fs::status(data_).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(data_ / "projects"));

  // The page has drawn when the window's middle is no longer black.
  const fs::path shot = kScreenshots / "first-start.png";
  ASSERT_TRUE(eventually([&] {
    testing::screenshot(shot);
    auto picture = media::decode_picture(quillory::testing::read_file(shot),
                                         media::PictureKind::png);
    if (!picture) return false;
    auto pixel = picture->row(kStartSize.height / 2).subspan(
        kStartSize.width / 2 * picture->channels(), 3);
    return pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0;
  }));

  x_.resize(*window, {800, 600});
  std::this_thread::sleep_for(500ms);  // the program answers the resize
  auto resized = x_.size(*window);
  ASSERT_TRUE(resized);
  EXPECT_GE(resized->width, 1024);
  EXPECT_GE(resized->height, 700);

  x_.close(*window);
  auto status = run->wait_exit(10s);
  ASSERT_TRUE(status) << run->output();
  EXPECT_EQ(status->code, 0) << run->output();
  EXPECT_TRUE(has_colour_codes(run->output())) << run->output();

  auto db = db::Connection::open(data_ / "quillory.db", 5s, db::OpenMode::inspect);
  ASSERT_TRUE(db);
  auto jobs = db->prepare("SELECT count(*) AS n FROM jobs");
  ASSERT_TRUE(jobs) << jobs.error().text();  // migrated
  EXPECT_FALSE(fs::exists(data_ / "projects"));
}

TEST_F(ProgramTest, AStartThatCannotGoOnEndsWithItsReason) {
  struct Case {
    const char* name;
    std::vector<std::string> unset;
    std::vector<std::string> set;
    bool damaged_database;
    std::string line;
    bool window;  // the window existed before the end
  };
  const Case cases[] = {
      {"a database file that is no database",
       {},
       {"NO_COLOR=1"},
       true,
       "Quillory could not start: internal error: file is not a database",
       true},
      {"no data folder",
       {"HOME", "XDG_DATA_HOME"},
       {"NO_COLOR="},
       false,
       "Quillory could not start: internal error: could not find the data folder: HOME is not set",
       true},
      {"no display",
       {"DISPLAY", "WAYLAND_DISPLAY"},
       {},
       false,
       "error while building Quillory: cannot open a display: DISPLAY is not set",
       false},
  };
  const std::string noise(4096, '\x5a');
  auto check = [&](const Case& c) {
    fs::remove_all(dir_ / "xdg");
    if (c.damaged_database) quillory::testing::write_file(data_ / "quillory.db", noise);
    x_.watch_creations();
    auto run = start(c.unset, c.set);
    auto status = run->wait_exit(20s);
    ASSERT_TRUE(status) << run->output();
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(run->output().find(c.line + "\n"), std::string::npos) << run->output();
    EXPECT_EQ(std::ranges::count(x_.created(), kStartSize), c.window ? 1 : 0);
    if (c.damaged_database) {
      EXPECT_EQ(quillory::testing::read_file(data_ / "quillory.db"), noise);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

}  // namespace
}  // namespace quillory::shell
