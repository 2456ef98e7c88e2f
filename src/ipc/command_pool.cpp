/*
 * Runs posted tasks on two independent sets of threads, each with its own queue, lock and wake-up
 * signal, so a full lane cannot hold up the other.
 */
#include "ipc/command_pool.hpp"

namespace quillory::ipc {

CommandPool::CommandPool(std::size_t threads, std::size_t quick_threads)
    : waits_(threads), quick_(quick_threads) {}

void CommandPool::post(std::function<void()> task, Lane lane) {
  (lane == Lane::quick ? quick_ : waits_).post(std::move(task));
}

CommandPool::Workers::Workers(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_tasks(); });
}

CommandPool::Workers::~Workers() {
  {
    // Set under the lock, or a worker about to sleep could miss the wake-up and the join would
    // hang.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void CommandPool::Workers::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

// Take the oldest task and run it outside the lock; leave once stopping
// with nothing queued.
void CommandPool::Workers::run_tasks() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Empty here means stopping, so queued tasks still run first.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // An exception leaving the task would end the process through std::terminate.
    task();
  }
}

}  // namespace quillory::ipc
