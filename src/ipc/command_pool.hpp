// The threads that run command bodies, in two lanes. Bodies that wait on
// something outside the program (the network, another program, the user in
// a dialog, the system credential store) may block for minutes, so their
// lane has many plain threads; a quick body (the database and the data
// folder only, or a read a page makes on load) runs on a lane of its own,
// so however many waiting bodies are in flight, a quick one never queues
// behind them. Within a lane a task
// waits only when every one of its threads is taken.
//
// post() may be called from any thread, the main loop's included, and never
// waits for a task. Tasks of a lane start in the order posted, several at
// once. The destructor lets queued tasks run, then joins the threads; the
// desktop program ends without destroying the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillory::ipc {

inline constexpr std::size_t kCommandThreads = 16;      // the lane of bodies that wait
inline constexpr std::size_t kQuickCommandThreads = 4;  // the lane of quick bodies

enum class Lane { waits, quick };

class CommandPool {
 public:
  // Requires: both counts > 0.
  explicit CommandPool(std::size_t threads = kCommandThreads,
                       std::size_t quick_threads = kQuickCommandThreads);
  CommandPool(const CommandPool&) = delete;
  CommandPool& operator=(const CommandPool&) = delete;

  // A task must not throw.
  void post(std::function<void()> task, Lane lane = Lane::waits);

 private:
  // One lane's queue and threads.
  class Workers {
   public:
    explicit Workers(std::size_t threads);
    ~Workers();
    void post(std::function<void()> task);

   private:
    void run_tasks();

    std::mutex mu_;  // guards the members below
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;

    std::vector<std::jthread> threads_;  // last, so they start after the rest exists
  };

  Workers waits_;
  Workers quick_;
};

}  // namespace quillory::ipc
