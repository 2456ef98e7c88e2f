// What the set-up tests share: a program folder of links, the scripted
// model server as a data folder's provider, a clock that jumps, and the
// shared wait for a condition that other threads or processes bring about.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/settings_store.hpp"
#include "db/pool.hpp"
#include "peers/scripted_model.hpp"
#include "platform/process.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::app::testing {

enum class WithFfmpeg { yes, no };

// A fresh program folder: links to the system's ffmpeg, ffprobe and yt-dlp
// and to the stand-in servers in `standins`.
inline void link_programs(const std::filesystem::path& bin, const std::filesystem::path& standins,
                          WithFfmpeg ffmpeg = WithFfmpeg::yes) {
  namespace fs = std::filesystem;
  fs::remove_all(bin);
  fs::create_directories(bin);
  for (const char* program : {"ffmpeg", "ffprobe", "yt-dlp"}) {
    if (ffmpeg == WithFfmpeg::yes || std::string_view(program) != "ffmpeg")
      fs::create_symlink(fs::path("/usr/bin") / program, bin / program);
  }
  for (const char* program : {"whisper-server", "llama-server"})
    fs::create_symlink(standins / program, bin / program);
}

// The scripted model server at `base_url` as the default cloud provider of
// the data folder (taking kCloudParallelCalls requests at once), and a speech model whose file is
// the stand-in's scenario (`speech`; five spoken segments, enough facts for an article, unless it
// has segments of its own).
inline void use_scripted_models(const db::Pool& pool, const std::filesystem::path& data_dir,
                                const std::string& base_url,
                                nlohmann::json speech = nlohmann::json::object()) {
  ai::AiSettings settings = peers::scripted_provider_settings(base_url);
  settings.providers.front().parallel_calls = ai::kCloudParallelCalls;
  ASSERT_TRUE(ai::save_ai_settings(pool, settings));
  if (!speech.contains("segments")) {
    speech["segments"] = nlohmann::json::parse(R"([
      {"text": " Welcome to the kitchen. Today we bake bread.", "start": 1.0, "end": 4.0},
      {"text": " Flour, water and salt make a simple loaf.", "start": 8.0, "end": 11.0},
      {"text": " The dough rests for one hour.", "start": 22.0, "end": 24.0},
      {"text": " Shape the loaf gently before baking it.", "start": 28.0, "end": 31.0},
      {"text": " Bake it until the crust turns deep brown.", "start": 34.0, "end": 37.0}])");
  }
  quillory::testing::write_file(data_dir / "models" / "whisper" / "ggml-base.bin", speech.dump());
}

using quillory::testing::eventually;

// Runs the host program (tests/app/app_host) over the data and program
// folders to its end, or kills its process group the moment it prints a
// line that starts with `kill_line`; the lines it printed until then (lines after the kill were
// printed before it landed and are not kept). A host that cannot start,
// ends badly, or never prints `kill_line` fails the test.
inline std::vector<std::string> run_host(const std::filesystem::path& host,
                                         const std::filesystem::path& data,
                                         const std::filesystem::path& bin,
                                         const std::optional<std::string>& kill_line = {}) {
  using namespace std::chrono_literals;
  const std::vector<std::string> args{"run", data.string(), bin.string()};
  auto child = platform::ChildProcess::spawn(host, args);
  EXPECT_TRUE(child) << child.error().message();
  if (!child) return {};
  std::vector<std::string> lines;
  std::string partial;
  std::string errors;
  bool killed = false;
  platform::pump_output(
      *child, 50ms,
      [&](platform::Stream stream, std::string_view data_read) {
        if (stream != platform::Stream::out) {
          errors += data_read;
          return;
        }
        partial += data_read;
        for (auto end = partial.find('\n'); end != std::string::npos && !killed;
             end = partial.find('\n')) {
          lines.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
          if (kill_line && lines.back().starts_with(*kill_line))
            killed = child->kill_group().has_value();
        }
      },
      [] { return true; });
  auto status = child->wait();
  EXPECT_TRUE(status);
  if (kill_line) {
    EXPECT_TRUE(killed) << "never printed " << *kill_line;
  } else if (status) {
    EXPECT_TRUE(status->success())
        << "the host ended with " << status->code.value_or(-1) << ": " << errors;
  }
  return lines;
}

// Real time plus an offset a test can jump forward. A sleep ends when real
// time and jumps together cover it, so short waits (health polls) pass in
// real time while a long one (the supervisor's pass) ends only on a jump.
class JumpClock final : public util::Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now() + offset();
  }
  std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::now() + offset();
  }
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) const override {
    const auto until = steady_now() + duration;
    std::unique_lock lock(mu_);
    ++sleeps_begun_;
    while (!stop.stop_requested()) {
      const auto left = until - (std::chrono::steady_clock::now() + offset_);
      if (left <= std::chrono::nanoseconds::zero()) return true;
      const auto seen = jumps_;
      jumped_.wait_for(lock, stop, left, [&] { return jumps_ != seen; });
    }
    return false;
  }

  // How many sleeps have begun so far: a count that grows shows that a
  // thread went to sleep again after a jump.
  unsigned sleeps_begun() const {
    std::lock_guard lock(mu_);
    return sleeps_begun_;
  }

  void jump(std::chrono::nanoseconds by) {
    {
      std::lock_guard lock(mu_);
      offset_ += by;
      ++jumps_;
    }
    jumped_.notify_all();
  }

 private:
  std::chrono::nanoseconds offset() const {
    std::lock_guard lock(mu_);
    return offset_;
  }

  mutable std::mutex mu_;  // guards the members below
  mutable std::condition_variable_any jumped_;
  std::chrono::nanoseconds offset_{0};
  unsigned jumps_ = 0;
  mutable unsigned sleeps_begun_ = 0;
};

// Jumps `clock` forward by `by` up to `times` times while thread `tid` of
// this process lives, each jump once the thread sleeps on the clock again
// (or has ended): time enough for every pass a thread that went on would
// make. False when the thread neither slept again nor ended within the
// wait's limit.
inline bool jump_while_alive(JumpClock& clock, pid_t tid, int times, std::chrono::nanoseconds by) {
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
  for (int i = 0; i < times && std::filesystem::exists(task); ++i) {
    const unsigned begun = clock.sleeps_begun();
    clock.jump(by);
    if (!eventually([&] { return clock.sleeps_begun() > begun || !std::filesystem::exists(task); }))
      return false;
  }
  return true;
}

}  // namespace quillory::app::testing
