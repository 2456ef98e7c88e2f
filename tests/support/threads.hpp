// What this process's threads are doing, read from /proc, for tests that
// must know a background thread has gone to sleep (a worker that waits for a
// wake-up instead of polling), or that nothing runs any more before they
// check that something did not happen.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/eventually.hpp"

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

// The name thread `tid` of this process was given (its "comm"); empty when
// it has ended.
inline std::string thread_name(pid_t tid) {
  std::string name;
  std::getline(std::ifstream("/proc/self/task/" + std::to_string(tid) + "/comm"), name);
  return name;
}

// The first thread of this process named `name`, if one runs.
inline std::optional<pid_t> thread_named(std::string_view name) {
  for (pid_t tid : thread_ids()) {
    if (thread_name(tid) == name) return tid;
  }
  return std::nullopt;
}

// True while thread `tid` of this process sleeps in a futex wait: blocked
// on a condition variable (or a mutex), not running, and not in a plain
// timed sleep (std::this_thread::sleep_for shows another kernel function).
inline bool waits_on_futex(pid_t tid) {
  std::string where;
  std::ifstream("/proc/self/task/" + std::to_string(tid) + "/wchan") >> where;
  return where.starts_with("futex");
}

// The state letter of thread `tid` of this process ('R' running or
// runnable, 'S' asleep, 'D' in an uninterruptible wait, ...); 0 when it has
// ended.
inline char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');  // "tid (name) state ..."
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Waits until every thread of this process but the caller's has been seen
// asleep on three polls in a row: nothing is running any more that could
// still bring about what a test says did not happen. False after `limit`.
inline bool process_quiet(std::chrono::milliseconds limit = kWaitLimit) {
  const pid_t self = gettid();
  int quiet_polls = 0;
  return eventually(
      [&] {
        bool asleep = true;
        for (pid_t tid : thread_ids()) {
          const char state = thread_state(tid);
          asleep = asleep && (tid == self || state == 'S' || state == 'D' || state == 0);
        }
        quiet_polls = asleep ? quiet_polls + 1 : 0;
        return quiet_polls >= 3;
      },
      limit);
}

}  // namespace quillory::testing
