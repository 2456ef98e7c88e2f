// What the tests of the local-server manager share: the stand-in servers'
// folder, a program source over it, a clock that steps instead of waiting,
// and the list of this test process's children.
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/catalog.hpp"
#include "models/files.hpp"
#include "sidecar/server.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"

namespace quillory::sidecar::testing {

inline const std::filesystem::path kStandins = STANDIN_DIR;

// The files of the catalogue model `id` in the data folder, each of its
// size but sparse: the stand-in reads zeros.
inline void install_model(const std::filesystem::path& data_dir, std::string_view id) {
  const models::CatalogModel& row = *models::find_catalog_model(id);
  for (const models::ModelFile& file : row.files) {
    std::filesystem::path path = models::model_file_path(data_dir, row, file);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).flush();
    std::filesystem::resize_file(path, file.size_bytes);
  }
}

// Manual steady time; a sleep moves it on by the duration asked for and
// waits one real millisecond, so polling loops neither spin nor wait long.
class StepClock final : public util::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return {}; }
  std::chrono::steady_clock::time_point steady_now() const override {
    std::lock_guard lock(mu_);
    return steady_;
  }
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) const override {
    if (stop.stop_requested()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    advance(d);
    return true;
  }
  void advance(std::chrono::nanoseconds d) const {
    std::lock_guard lock(mu_);
    steady_ += d;
  }

 private:
  mutable std::mutex mu_;
  mutable std::chrono::steady_clock::time_point steady_{};
};

// The stand-ins' folder, looked up and probed like the installed programs;
// `missing` makes the programs go missing.
class StandinPrograms final : public ServerPrograms {
 public:
  std::optional<std::filesystem::path> find(ai::ServerKind kind) override {
    return (missing ? none_ : real_).find(kind);
  }
  std::expected<std::filesystem::path, std::string> require(ai::ServerKind kind) override {
    return (missing ? none_ : real_).require(kind);
  }
  std::atomic<bool> missing{false};

 private:
  quillory::testing::TempDir empty_;
  ProbeCache cache_;
  InstalledServerPrograms real_{cache_, {empty_.path(), kStandins}};
  InstalledServerPrograms none_{cache_, {empty_.path(), empty_.path()}};
};

// Pids of this test's child processes, zombies included.
inline std::vector<pid_t> children() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = quillory::testing::read_file(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace quillory::sidecar::testing
