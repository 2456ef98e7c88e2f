// The bounded runner of one provider: how many of its requests are in
// flight at once. The router keeps one per provider (and one for the local
// model) and sends every attempt through it.
//
// An attempt takes a slot before it is sent and gives it back when its
// exchange ends, whatever the outcome. The limit starts at `most`, the
// provider's setting (the local server's slot count for "local"). A rate
// limit (429, or a Retry-After) halves it, at most once per hold: the
// provider's wait, and never less than Tuning::hold, so the replies of the
// requests that were in flight with it do not halve it again. Once the hold
// has passed, each success raises the limit by one, at most one step per
// Tuning::raise_step (a success at the very end of a step raises nothing),
// until it is `most` again. Times come from the
// injected clock.
//
// Waiting for a slot is a wait on a condition variable that ends when a
// slot is given back or the request's cancel token reports a stop (polled
// every Tuning::cancel_poll). The lock guards only the counters; it is never
// held across a request. Any thread; shared through std::shared_ptr by the
// router and the attempts in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "util/cancel.hpp"
#include "util/clock.hpp"

namespace quillory::ai {

class CallRunner : public std::enable_shared_from_this<CallRunner> {
 public:
  struct Tuning {
    std::chrono::seconds hold{5};               // shortest wait after a lowering
    std::chrono::seconds raise_step{10};        // between two raises
    std::chrono::milliseconds cancel_poll{50};  // a waiter reads its token this often
  };

  // A taken slot; given back when destroyed or released.
  class Slot {
   public:
    Slot(Slot&& other) noexcept : runner_(std::move(other.runner_)) {}
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { release(); }
    void release();

   private:
    friend class CallRunner;
    explicit Slot(std::shared_ptr<CallRunner> runner) : runner_(std::move(runner)) {}
    std::shared_ptr<CallRunner> runner_;
  };

  // Requires: most >= 1; clock outlives the runner; made by std::make_shared.
  CallRunner(uint32_t most, const util::Clock& clock, Tuning tuning);
  CallRunner(uint32_t most, const util::Clock& clock) : CallRunner(most, clock, Tuning{}) {}

  // Waits until fewer requests than the limit are in flight and takes a
  // slot; none when `cancel` reported a stop first.
  std::optional<Slot> acquire(const util::CancelToken& cancel);

  // The provider refused a request for its rate; `retry_after` is its wait.
  void rate_limited(std::optional<std::chrono::seconds> retry_after);
  // A request ended with a reply.
  void succeeded();
  // The setting changed: the new most, and a limit above it comes down.
  // Requires: most >= 1.
  void set_most(uint32_t most);

  uint32_t limit() const;
  uint32_t most() const;
  uint32_t in_flight() const;

 private:
  void give_back();

  const util::Clock& clock_;  // set once in the constructor
  const Tuning tuning_;

  mutable std::mutex mu_;          // guards the members below
  std::condition_variable freed_;  // a slot came back, or the limit rose
  uint32_t most_;
  uint32_t limit_;
  uint32_t in_flight_ = 0;
  std::chrono::steady_clock::time_point held_until_{};  // no lowering or raising before
  std::chrono::steady_clock::time_point next_raise_{};
};

}  // namespace quillory::ai
