// The threads that run command bodies. Bodies block (file dialogs, program
// probes of up to 45 s, local server starts), so the pool has many plain
// threads rather than a few busy ones; a task waits only when every thread
// is taken.
//
// post() may be called from any thread, the main loop's included, and never
// waits for a task. Tasks run in the order posted, several at once. The
// destructor lets queued tasks run, then joins the threads; the desktop
// program ends without destroying the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory::ipc {

inline constexpr std::size_t kCommandThreads = 16;

class CommandPool {
 public:
  // Requires: threads > 0.
  explicit CommandPool(std::size_t threads = kCommandThreads);
  ~CommandPool();
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  // A task must not throw.
  void post(std::function<void()> task);

 private:
  void run_tasks();

  std::mutex mu_;  // guards the members below
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;

  std::vector<std::jthread> threads_;  // last, so they start after the rest exists
};

}  // namespace quillory::ipc
