/*
 * Starts the program as a child process, polls it for its exit and reads back its log file; a
 * separate helper captures the screen by running another child to its end.
 */
#include "shell/program_run.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "support/temp_dir.hpp"

namespace quillory::shell::testing {

namespace fs = std::filesystem;

ProgramRun::ProgramRun(const fs::path& program, const std::vector<std::string>& environment,
                       const fs::path& log_file)
    : log_file_(log_file) {
  std::vector<std::string> args(environment);
  // The program comes last, after the variables and any command, because env(1) runs what follows
  // its assignments.
  args.push_back(program.string());
  auto child = platform::ChildProcess::spawn("/usr/bin/env", args, {.log_file = log_file});
  EXPECT_TRUE(child) << child.error().message();
  if (child) child_.emplace(std::move(*child));
}

// The first poll comes before the time check, so a limit of 0 still asks once. A status once seen
// is kept and returned by later calls; a child that never started gives none at once.
std::optional<platform::ExitStatus> ProgramRun::wait_exit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!status_ && child_) {
    auto done = child_->try_wait();
    if (done && *done) {
      status_ = **done;
      break;
    }
    if (std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

bool ProgramRun::running() { return child_ && !wait_exit(std::chrono::milliseconds(0)); }

std::string ProgramRun::output() const { return quillory::testing::read_file(log_file_); }

void screenshot(const fs::path& file) {
  fs::create_directories(file.parent_path());
  const std::vector<std::string> args{"-window", "root", file.string()};
  auto child = platform::ChildProcess::spawn("/usr/bin/import", args, {.log_file = "/dev/null"});
  // A failed assertion returns from this helper only; the calling test goes on.
  ASSERT_TRUE(child) << "ImageMagick's import: " << child.error().message();
  auto status = child->wait();
  ASSERT_TRUE(status && status->success()) << "import failed";
  std::cout << "screenshot: " << file.string() << std::endl;
}

}  // namespace quillory::shell::testing
