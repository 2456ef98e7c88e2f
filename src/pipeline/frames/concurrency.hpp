// How the frame steps run vision requests side by side: how many of a job's
// requests may be in flight at once, and the runner that keeps that many
// going while their results are handled on the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "records/job.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

// How many vision requests of a job may be in flight at once: 4 when its
// mode is not local and its routing sends describe_frames to exactly
// "cloud", else 1 (a local model, or one provider named by id).
size_t vision_concurrency(const records::Job& job);

// Runs work(i, cancel) for i = 0 … count − 1 on at most `limit` threads,
// starting them in order, and hands each result to handle(i, result) on the
// calling thread, one at a time, in the order they end. At most `limit`
// calls are running or waiting to be handled at any time, so a new one
// starts only once a result has been handled. When handle returns false
// nothing further starts, the token given to the calls still running
// reports cancelled, and the function returns once they have ended; their
// results are dropped. Requires: limit >= 1; work does not throw.
template <class R, class Work, class Handle>
void run_in_flight(size_t count, size_t limit, Work&& work, Handle&& handle) {
  std::mutex mu;                  // guards next, handled and done; stop changes under it too
  std::condition_variable ended;  // a result is waiting
  std::condition_variable room;   // a result was handled, or stop was set
  size_t next = 0;
  size_t handled = 0;
  std::deque<std::pair<size_t, R>> done;
  std::atomic<bool> stop{false};
  const util::CancelToken abandoned = util::CancelToken::from(stop);
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < std::min(limit, count); ++t) {
      threads.emplace_back([&] {
        for (;;) {
          size_t i = 0;
          {
            std::unique_lock lock(mu);
            room.wait(lock, [&] { return stop || next == count || next - handled < limit; });
            if (stop || next == count) return;
            i = next++;
          }
          R result = work(i, abandoned);
          {
            std::lock_guard lock(mu);
            done.emplace_back(i, std::move(result));
          }
          ended.notify_all();
        }
      });
    }
    for (size_t n = 0; n < count; ++n) {
      std::unique_lock lock(mu);
      ended.wait(lock, [&] { return !done.empty(); });
      auto [i, result] = std::move(done.front());
      done.pop_front();
      lock.unlock();
      const bool go_on = handle(i, std::move(result));
      lock.lock();
      ++handled;
      if (!go_on) stop = true;
      lock.unlock();
      room.notify_all();
      if (!go_on) break;
    }
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    room.notify_all();
  }  // the threads are joined here
}

}  // namespace quillory::pipeline
