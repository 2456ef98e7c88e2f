// How the stages run independent work side by side: model calls that do
// not depend on each other (frame descriptions, chunks, windows, sections,
// batches) and the external programs of the frame steps.
//
// run_in_flight keeps up to `limit` items going on threads of their own and
// hands each result to the calling thread, one at a time, in the order they
// end, so that files, events and progress are written by the stage's own
// thread only. side_by_side is the same for work whose results are wanted
// all at once, in item order; with a limit of 1 it runs on the calling
// thread, one item after the other, as a stage without it would.
// both_at_once is side_by_side for two pieces of work of different kinds.
//
// How many model calls are in flight is decided by the router's runner of
// the provider (ai/call_runner.hpp); `limit` only bounds the threads, and
// callers take it from Completer::most_at_once. A stop request reaches the
// calls through their own cancel tokens; an exception thrown by an item
// stops the others from starting and is thrown again on the calling thread
// once every thread has ended. Requires: limit >= 1.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/cancel.hpp"

namespace quillory::pipeline {

// Runs work(i, cancel) for i = 0 … count − 1 on at most `limit` threads,
// starting them in order, and hands each result to handle(i, result) on the
// calling thread, one at a time, in the order they end. At most `limit`
// calls are running or waiting to be handled at any time, so a new one
// starts only once a result has been handled. When handle returns false
// nothing further starts, the token given to the calls still running
// reports cancelled, and the function returns once they have ended; their
// results are dropped.
template <class R, class Work, class Handle>
void run_in_flight(size_t count, size_t limit, Work&& work, Handle&& handle) {
  std::mutex mu;  // guards next, handled, done and failure; stop changes under it too
  std::condition_variable ended;  // a result is waiting, or an item threw
  std::condition_variable room;   // a result was handled, or stop was set
  size_t next = 0;
  size_t handled = 0;
  std::deque<std::pair<size_t, R>> done;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  const util::CancelToken abandoned = util::CancelToken::from(stop);
  auto halt = [&] {
    {
      std::lock_guard lock(mu);
      stop = true;
    }
    room.notify_all();
  };
  auto run_items = [&] {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock lock(mu);
        room.wait(lock, [&] { return stop || next == count || next - handled < limit; });
        if (stop || next == count) return;
        i = next++;
      }
      try {
        R result = work(i, abandoned);
        std::lock_guard lock(mu);
        done.emplace_back(i, std::move(result));
      } catch (...) {
        std::lock_guard lock(mu);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
      ended.notify_all();
      room.notify_all();
    }
  };
  {
    std::vector<std::jthread> threads;
    // Declared after the threads, so it ends their loops before they are joined.
    struct HaltAtExit {
      decltype(halt)& run;
      ~HaltAtExit() { run(); }
    } halt_at_exit{halt};
    for (size_t t = 0; t < std::min(limit, count); ++t) threads.emplace_back(run_items);
    for (size_t n = 0; n < count; ++n) {
      std::unique_lock lock(mu);
      ended.wait(lock, [&] { return !done.empty() || failure; });
      if (failure) break;
      auto [i, result] = std::move(done.front());
      done.pop_front();
      lock.unlock();
      const bool go_on = handle(i, std::move(result));
      lock.lock();
      ++handled;
      if (!go_on) stop = true;  // before the room it frees is seen
      lock.unlock();
      room.notify_all();
      if (!go_on) break;
    }
  }  // the threads are joined here
  if (failure) std::rethrow_exception(failure);
}

// The results of work(i) for i = 0 … count − 1, in item order, with at most
// `limit` items at once; on the calling thread when limit is 1.
template <class R, class Work>
std::vector<R> side_by_side(size_t count, size_t limit, Work&& work) {
  std::vector<std::optional<R>> slots(count);
  if (limit <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) slots[i].emplace(work(i));
  } else {
    run_in_flight<R>(
        count, limit, [&](size_t i, const util::CancelToken&) { return work(i); },
        [&](size_t i, R result) {
          slots[i].emplace(std::move(result));
          return true;
        });
  }
  std::vector<R> out;
  out.reserve(count);
  for (std::optional<R>& slot : slots) out.push_back(std::move(*slot));
  return out;
}

// first() and second(), at the same time when limit > 1 (first on a thread
// of its own), else one after the other on the calling thread; returns once
// both have ended. An exception of either is thrown again here, first's
// before second's.
template <class First, class Second>
auto both_at_once(size_t limit, First&& first, Second&& second)
    -> std::pair<std::invoke_result_t<First>, std::invoke_result_t<Second>> {
  using A = std::invoke_result_t<First>;
  using B = std::invoke_result_t<Second>;
  if (limit <= 1) {
    A a = first();
    return {std::move(a), second()};
  }
  std::optional<A> a;
  std::optional<B> b;
  std::exception_ptr first_failure;
  std::exception_ptr second_failure;
  {
    std::jthread beside([&] {
      try {
        a.emplace(first());
      } catch (...) {
        first_failure = std::current_exception();
      }
    });
    try {
      b.emplace(second());
    } catch (...) {
      second_failure = std::current_exception();
    }
  }  // joined here
  if (first_failure) std::rethrow_exception(first_failure);
  if (second_failure) std::rethrow_exception(second_failure);
  return {std::move(*a), std::move(*b)};
}

}  // namespace quillory::pipeline
