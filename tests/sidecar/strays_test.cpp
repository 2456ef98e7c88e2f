// Leftover servers of an earlier run end only through this data folder's pid
// files, and only while the recorded process still runs our server program.
#include "sidecar/strays.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.hpp"
#include "sidecar/spawned.hpp"
#include "support/temp_dir.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillory::testing::TempDir;
using quillory::testing::write_file;
using testing::Child;

const fs::path kLlama = fs::path(STANDIN_DIR) / "llama-server";

Child stand_in(const TempDir& dir, int port) {
  write_file(dir / "model.gguf", "");
  return Child({kLlama.string(), "-m", (dir / "model.gguf").string(), "--host", "127.0.0.1",
                "--port", std::to_string(port)});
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
  // `first` is still in scope but was moved from: the lock went to the object destroyed at the end
  // of the inner block, so the folder must be free again.
  EXPECT_TRUE(platform::InstanceLock::acquire(dir / "data"));
}

TEST(StrayServers, OnlyTheRecordedServerEnds) {
  TempDir dir;
  Child recorded = stand_in(dir, 0);
  Child unrelated = stand_in(dir, 0);  // same program, same name, not in the pid file
  // Both must have reached their program before the pid file is used, since a process that does
  // not yet run kLlama would not count as our server.
  ASSERT_TRUE(recorded.wait_for_exec(kLlama));
  ASSERT_TRUE(unrelated.wait_for_exec(kLlama));
  fs::path file = server_pid_file(dir.path(), "llama-server");
  EXPECT_EQ(file, dir.path() / "servers" / "llama-server.pid");
  ASSERT_TRUE(write_server_pid_file(file, recorded.pid()));

  EXPECT_TRUE(end_recorded_server(file, kLlama));
  // ended_by() also reaps the child, so ~Child sends no second signal to a pid the system may have
  // handed out again.
  EXPECT_EQ(recorded.ended_by(), SIGKILL);
  EXPECT_TRUE(unrelated.running());
  EXPECT_FALSE(fs::exists(file));
}

TEST(StrayServers, OtherProgramsAndStaleRecordsSurvive) {
  TempDir dir;
  Child other({"/bin/sleep", "30"});
  Child server = stand_in(dir, 0);
  ASSERT_TRUE(server.wait_for_exec(kLlama));
  fs::path file = server_pid_file(dir.path(), "llama-server");

  ASSERT_TRUE(write_server_pid_file(file, other.pid()));
  EXPECT_FALSE(end_recorded_server(file, kLlama));  // runs another program
  EXPECT_FALSE(fs::exists(file));

  auto start = process_start_time(server.pid());
  ASSERT_TRUE(start);
  // Records that must not match the live server: its pid with a start time one off, as after a
  // reused pid; its pid with no start time; text without a number; and pid 1 with start time 0.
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
