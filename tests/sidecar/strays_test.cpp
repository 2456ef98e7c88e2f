// Leftover servers of an earlier run end only through this data folder's pid
// files, and only while the recorded process still runs our server program.
#include "sidecar/strays.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::TempDir;
using quillory::testing::write_file;

const fs::path kLlama = fs::path(STANDIN_DIR) / "llama-server";

// A child in a process group of its own, as the server manager starts them;
// killed and reaped when the test ends.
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
  // The signal that ended it, waiting up to three seconds; 0 while it runs.
  int ended_by() {
    for (int i = 0; i < 300; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  bool running() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = 0;
  bool reaped_ = false;
};

Child stand_in(const TempDir& dir, int port) {
  write_file(dir / "model.gguf", "");
  return Child({kLlama.string(), "-m", (dir / "model.gguf").string(), "--host", "127.0.0.1",
                "--port", std::to_string(port)});
}

// Waits until the child's executable shows in /proc (after its exec).
void wait_for_exec(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == fs::canonical(kLlama))
      return;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(InstanceLock, OneHolderPerDataFolder) {
  TempDir dir;
  auto first = platform::InstanceLock::acquire(dir / "data");
  ASSERT_TRUE(first) << first.error().text();
  auto second = platform::InstanceLock::acquire(dir / "data");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), AppError::invalid_state("Quillory is already running."));
  EXPECT_TRUE(platform::InstanceLock::acquire(dir / "other"));
  { auto released = std::move(*first); }
  EXPECT_TRUE(platform::InstanceLock::acquire(dir / "data"));
}

TEST(StrayServers, OnlyTheRecordedServerEnds) {
  TempDir dir;
  Child recorded = stand_in(dir, 0);
  Child unrelated = stand_in(dir, 0);  // same program, same name, not in the pid file
  wait_for_exec(recorded.pid());
  wait_for_exec(unrelated.pid());
  fs::path file = server_pid_file(dir.path(), "llama-server");
  EXPECT_EQ(file, dir.path() / "servers" / "llama-server.pid");
  ASSERT_TRUE(write_server_pid_file(file, recorded.pid()));

  EXPECT_TRUE(end_recorded_server(file, kLlama));
  EXPECT_EQ(recorded.ended_by(), SIGKILL);
  EXPECT_TRUE(unrelated.running());
  EXPECT_FALSE(fs::exists(file));
}

TEST(StrayServers, OtherProgramsAndStaleRecordsSurvive) {
  TempDir dir;
  Child other({"/bin/sleep", "30"});
  Child server = stand_in(dir, 0);
  wait_for_exec(server.pid());
  fs::path file = server_pid_file(dir.path(), "llama-server");

  ASSERT_TRUE(write_server_pid_file(file, other.pid()));
  EXPECT_FALSE(end_recorded_server(file, kLlama));  // runs another program
  EXPECT_FALSE(fs::exists(file));

  auto start = process_start_time(server.pid());
  ASSERT_TRUE(start);
  for (std::string text :
       {std::to_string(server.pid()) + " " + std::to_string(*start + 1),
        std::to_string(server.pid()), std::string("garbage"), std::string("1 0")}) {
    SCOPED_TRACE(text);
    write_file(file, text);
    EXPECT_FALSE(end_recorded_server(file, kLlama));
  }
  EXPECT_FALSE(end_recorded_server(dir / "missing.pid", kLlama));
  EXPECT_TRUE(other.running());
  EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace quillory::sidecar
