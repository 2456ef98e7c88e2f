/*
 * Counts requests in flight against a limit that falls and climbs, with every counter read and
 * written under one mutex. acquire hands out a Slot that shares ownership of the runner, so the
 * runner outlives its slots, and the slot's end leads through give_back to the waiters.
 */
#include "ai/call_runner.hpp"

#include <algorithm>
#include <utility>

namespace quillory::ai {

// Gives back the slot held so far before taking the other; overwriting runner_ alone would leave
// in_flight_ one too high for good.
CallRunner::Slot& CallRunner::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    release();
    runner_ = std::move(other.runner_);
  }
  return *this;
}

void CallRunner::Slot::release() {
  // Emptying runner_ first makes a second release, such as the destructor's, do nothing.
  if (runner_) std::exchange(runner_, nullptr)->give_back();
}

CallRunner::CallRunner(uint32_t most, const util::Clock& clock, Tuning tuning)
    : clock_(clock), tuning_(tuning), most_(std::max<uint32_t>(most, 1)), limit_(most_) {}

std::optional<CallRunner::Slot> CallRunner::acquire(const util::CancelToken& cancel) {
  std::unique_lock lock(mu_);
  // The token can only be polled, so the wait wakes to read it.
  while (in_flight_ >= limit_) {
    if (cancel.cancelled()) return std::nullopt;
    freed_.wait_for(lock, tuning_.cancel_poll);
  }
  if (cancel.cancelled()) return std::nullopt;
  ++in_flight_;
  return Slot(shared_from_this());
}

void CallRunner::rate_limited(std::optional<std::chrono::seconds> retry_after) {
  const auto now = clock_.steady_now();
  std::lock_guard lock(mu_);
  if (now < held_until_) return;
  // Rounds down but stays at least 1: 16, 8, 4, 2, 1, 1. Slots already out are kept, so in_flight_
  // may exceed limit_ for a while, and acquire waits until it is below.
  limit_ = std::max<uint32_t>(1, limit_ / 2);
  held_until_ =
      now + std::max(retry_after.value_or(tuning_.hold), std::chrono::seconds(tuning_.hold));
  next_raise_ = held_until_;
}

void CallRunner::succeeded() {
  const auto now = clock_.steady_now();
  {
    std::lock_guard lock(mu_);
    // With a hold ending at second 5, a success at 6 raises and sets the next step to 16; one at
    // 16 raises nothing, one at 17 does.
    if (limit_ >= most_ || now <= next_raise_) return;
    ++limit_;
    next_raise_ = now + tuning_.raise_step;
  }
  freed_.notify_all();
}

void CallRunner::set_most(uint32_t most) {
  {
    std::lock_guard lock(mu_);
    most = std::max<uint32_t>(most, 1);
    if (most == most_) return;
    // A new setting starts afresh, unless a rate limit holds the limit down.
    const bool held = clock_.steady_now() < held_until_;
    most_ = most;
    limit_ = held ? std::min(limit_, most_) : most_;
  }
  freed_.notify_all();
}

uint32_t CallRunner::limit() const {
  std::lock_guard lock(mu_);
  return limit_;
}

uint32_t CallRunner::most() const {
  std::lock_guard lock(mu_);
  return most_;
}

uint32_t CallRunner::in_flight() const {
  std::lock_guard lock(mu_);
  return in_flight_;
}

void CallRunner::give_back() {
  {
    std::lock_guard lock(mu_);
    --in_flight_;
  }
  freed_.notify_all();
}

}  // namespace quillory::ai
