// The main mode's pieces over a real database: status lines read back
// every 5 s from a job row that a scripted clock changes between reads,
// and the data folder's checks.
#include "eval/run.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "db/db_fixture.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using db::testing::exec_sql;

constexpr const char* kJob = "0b6f5d0e-9c1a-4f2b-8d3e-5a7c9e1b3d5f";

// Each sleep runs the next step (a change to the job row), then returns.
class ScriptedClock final : public util::Clock {
 public:
  explicit ScriptedClock(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}
  std::chrono::system_clock::time_point now() const override { return {}; }
  std::chrono::steady_clock::time_point steady_now() const override { return {}; }
  // Once the steps have run out a sleep only records its length and the job row stays as it is, so
  // the last step has to leave the job in a state that ends the wait.
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token) const override {
    sleeps.push_back(duration);
    if (next_ < steps_.size()) steps_[next_++]();
    return true;
  }
  mutable std::vector<std::chrono::nanoseconds> sleeps;

 private:
  std::vector<std::function<void()>> steps_;
  mutable std::size_t next_ = 0;
};

// What a FILE* received.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  // fclose comes first because it flushes, which may still move the buffer and update data_; the
  // buffer from open_memstream is the caller's to free.
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    // data_ and size_ are only brought up to date by a flush or a close, so without this the text
    // could be stale or missing.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  // Declared after data_ and size_, since members are initialised in that order: their
  // initialisers must have run before open_memstream gets their addresses.
  std::FILE* file_;
};

class EvalWait : public db::testing::DbTest {
 protected:
  EvalWait() { add_job(kJob); }
  // status is put between quotes here, but stage and error go into the SQL as given, so callers
  // pass a quoted literal such as "'probe'" or a bare NULL.
  std::function<void()> set(const std::string& status, const std::string& stage, double progress,
                            const std::string& error = "NULL") {
    // Copies the arguments, as the references would dangle by the time the clock runs the step.
    return [=, this] {
      exec_sql(pool_, fmt::format("UPDATE jobs SET status = '{}', stage = {}, progress = {}, "
                                  "error = {} WHERE id = '{}'",
                                  status, stage, progress, error, kJob));
    };
  }
  // The clock is kept in the fixture so that a test can look at its sleeps after the wait has
  // returned.
  std::expected<int, EvalStop> wait(std::vector<std::function<void()>> steps) {
    clock_ = std::make_unique<ScriptedClock>(std::move(steps));
    return wait_for_job(pool_, kJob, *clock_, out_.file());
  }

  std::unique_ptr<ScriptedClock> clock_;
  Captured out_;
};

TEST_F(EvalWait, ChangedLinesArePrintedOnceUntilTheJobIsDone) {
  // The second step repeats the first one's line, so it prints nothing. The percentages round
  // halves to even: 12.5 gives 12 and 13.5 gives 14.
  auto code = wait({set("running", "'probe'", 0.0), set("running", "'probe'", 0.0),
                    set("running", "'frame_understanding'", 0.125),
                    set("running", "'frame_understanding'", 0.135), set("paused", "'write'", 0.5),
                    set("done", "NULL", 1.0)});
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(out_.text(),
            "running Probe 0%\n"
            "running FrameUnderstanding 12%\n"
            "running FrameUnderstanding 14%\n"
            "paused Write 50%\n"
            "done  100%\n");
  // Six steps, six sleeps: each read follows a sleep, and none comes after the read that finds the
  // job done.
  EXPECT_EQ(clock_->sleeps, std::vector<std::chrono::nanoseconds>(6, 5s));
}

TEST_F(EvalWait, AFailedOrCancelledJobGivesItsFailedLine) {
  auto failed = wait({set("failed", "'probe'", 0.0, "'could not read this file as a video: bad'")});
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, 1);
  EXPECT_EQ(out_.text(),
            "failed Probe 0%\nFAILED: probe: could not read this file as a video: bad\n");

  // out_ already holds the failed job's lines, so the second wait writes to a fresh capture.
  Captured again;
  clock_ = std::make_unique<ScriptedClock>(
      std::vector<std::function<void()>>{set("cancelled", "'outline'", 0.4)});
  EXPECT_EQ(wait_for_job(pool_, kJob, *clock_, again.file()), 1);
  EXPECT_EQ(again.text(), "cancelled Outline 40%\nFAILED: \n");
}

TEST_F(EvalWait, AJobThatCannotBeReadIsAJobStop) {
  // The row disappears during the first sleep, so the read after it fails before a line is
  // printed.
  auto code =
      wait({[this] { exec_sql(pool_, fmt::format("DELETE FROM jobs WHERE id = '{}'", kJob)); }});
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message, "job");
  EXPECT_TRUE(out_.text().empty());
}

TEST(EvalStatusLine, EveryStageHasItsName) {
  const char* names[] = {"Probe",         "Download", "Subtitles",          "Audio",   "Transcribe",
                         "Scenes",        "Frames",   "FrameUnderstanding", "Topics",  "Outline",
                         "FrameMatching", "Write",    "Illustrate",         "Assemble"};
  // The index is cast to a Stage, so names must follow the enum's order and hold kStageCount
  // entries.
  for (std::size_t i = 0; i < records::kStageCount; ++i)
    EXPECT_EQ(status_stage_name(static_cast<records::Stage>(i)), names[i]);
  records::Job job{.status = records::JobStatus::queued};
  // With no stage set its place stays empty, hence the two spaces.
  EXPECT_EQ(status_line(job), "queued  0%");
  job.progress = 0.005;  // half a per cent goes to the even neighbour
  EXPECT_EQ(status_line(job), "queued  0%");
  job.progress = 0.025;
  EXPECT_EQ(status_line(job), "queued  2%");
}

TEST(EvalDataFolder, MadeForTheUserAloneAndRefusedWhenOthersMayChangeIt) {
  quillory::testing::TempDir dir;
  const fs::path made = dir / "a" / "b" / "data";
  ASSERT_TRUE(prepare_data_folder(made));
  // The mask drops special bits such as set-group-ID, which a new folder can inherit from its
  // parent.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(prepare_data_folder(made));  // an existing own folder is fine

  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  for (auto mode : {fs::perms::owner_all | fs::perms::group_all,
                    fs::perms::owner_all | fs::perms::others_write}) {
    // Sets the exact mode whatever the umask: 0770 in the first pass, 0702 in the second.
    fs::permissions(shared, mode);
    auto refused = prepare_data_folder(shared);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("may be changed by other users"), std::string::npos);
  }

  fs::create_directory_symlink(made, dir / "link");
  EXPECT_FALSE(prepare_data_folder(dir / "link"));  // a planted link is not followed
  quillory::testing::write_file(dir / "file", "x");
  EXPECT_FALSE(prepare_data_folder(dir / "file"));
}

TEST(EvalDataFolder, AFolderOfAnotherUserIsRefused) {
  quillory::testing::TempDir dir;
  fs::path theirs = "/";  // root's, for an ordinary user
  // Root owns "/", so under root the test makes a folder and gives it away. Its mode of 0700
  // leaves the owner as the only ground for refusal.
  if (::geteuid() == 0) {
    theirs = dir / "theirs";
    fs::create_directory(theirs);
    fs::permissions(theirs, fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);  // nobody's
  }
  auto refused = prepare_data_folder(theirs);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos);
}

}  // namespace
}  // namespace quillory::eval
