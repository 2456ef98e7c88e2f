// What this process's threads are doing, read from /proc, for tests that
// must know a background thread has gone to sleep on a condition variable
// before they go on (a worker that waits for a wake-up instead of polling).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace quillory::testing {

// The ids of this process's threads, ascending.
inline std::vector<pid_t> thread_ids() {
  std::vector<pid_t> ids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
    ids.push_back(std::stoi(entry.path().filename().string()));
  std::ranges::sort(ids);
  return ids;
}

// The threads in `now` that are not in `before` (both ascending).
inline std::vector<pid_t> new_threads(const std::vector<pid_t>& before,
                                      const std::vector<pid_t>& now) {
  std::vector<pid_t> added;
  std::ranges::set_difference(now, before, std::back_inserter(added));
  return added;
}

// True while thread `tid` of this process sleeps in a futex wait: blocked
// on a condition variable (or a mutex), not running, and not in a plain
// timed sleep (std::this_thread::sleep_for shows another kernel function).
inline bool waits_on_futex(pid_t tid) {
  std::string where;
  std::ifstream("/proc/self/task/" + std::to_string(tid) + "/wchan") >> where;
  return where.starts_with("futex");
}

}  // namespace quillory::testing
