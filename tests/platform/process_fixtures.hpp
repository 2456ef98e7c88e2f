// Helpers for tests that run small programs: writing a shell script as an
// executable fixture, and looking for processes that should be gone.
//
// The scripts are test programs standing in for ffmpeg or yt-dlp; the
// product itself never starts a shell.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace quillory::testing {

// Writes "#!/bin/sh" and `body` to `path` with the given mode.
inline void write_script(const std::filesystem::path& path, std::string_view body,
                         mode_t mode = 0755) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  ::chmod(path.c_str(), mode);
}

// Pids of the processes in group `pgid` that are not zombies (a killed
// grandchild may wait as a zombie for a reaper that never comes).
inline std::vector<pid_t> live_group_members(pid_t pgid) {
  std::vector<pid_t> live;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::stringstream text;
    text << in.rdbuf();
    std::string stat = text.str();
    // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (rest && pgrp == pgid && state != 'Z' && state != 'X') live.push_back(std::stoi(name));
  }
  return live;
}

inline bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

// Killed processes take a moment to die after the signal: true as soon as
// the group has no live member, false if one is still there after `within`.
inline bool group_ends(pid_t pgid, std::chrono::milliseconds within = kWaitLimit) {
  return eventually([&] { return live_group_members(pgid).empty(); }, within);
}

inline bool process_ends(pid_t pid, std::chrono::milliseconds within = kWaitLimit) {
  return eventually([&] { return !process_alive(pid); }, within);
}

}  // namespace quillory::testing
