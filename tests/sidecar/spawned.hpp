// A child process in a process group of its own, the way the server
// manager starts servers, for tests that need a process to look at or end.
// Killed and reaped when the object goes away.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/eventually.hpp"

extern char** environ;

namespace quillory::sidecar::testing {

class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid_, args[0], nullptr, &attr, args.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
  }
  ~Child() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The signal that ended it, waiting up to the shared limit; 0 while it runs.
  int ended_by() {
    int status = 0;
    if (!quillory::testing::eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }))
      return 0;
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  // Waits up to the shared limit until the child runs `program` (after its exec).
  bool wait_for_exec(const std::filesystem::path& program) const {
    return quillory::testing::eventually([&] {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
      return !ec && exe == std::filesystem::canonical(program, ec);
    });
  }
  bool running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

}  // namespace quillory::sidecar::testing
