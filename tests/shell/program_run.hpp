// One run of the desktop program for the desktop tests: started with
// changes to this process's environment (through env(1), so the program
// sees exactly what a user's session would give it), both outputs into one
// file, and a screenshot of the X server's root window.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace quillory::shell::testing {

class ProgramRun {
 public:
  // `environment`: env(1) arguments, such as "-u", "HOME", "NO_COLOR=1",
  // which may end with a command that then runs the program (as env(1)
  // runs its command), such as "/usr/bin/setpriv" and its options.
  ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& environment,
             const std::filesystem::path& log_file);

  pid_t pid() const { return child_ ? child_->pid() : -1; }
  // The exit status, or none while it still runs after `limit`.
  std::optional<platform::ExitStatus> wait_exit(std::chrono::milliseconds limit);
  bool running();
  // Everything it printed so far.
  std::string output() const;

 private:
  std::filesystem::path log_file_;
  std::optional<platform::ChildProcess> child_;  // ends its group when dropped
  std::optional<platform::ExitStatus> status_;
};

// Takes a screenshot of the whole screen into `file` (PNG, with
// ImageMagick's import) and prints where it is.
void screenshot(const std::filesystem::path& file);

}  // namespace quillory::shell::testing
