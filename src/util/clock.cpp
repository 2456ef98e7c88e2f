/*
 * Implements the real clock on the standard library's clocks and the fake one on stored times. The
 * fake clock's methods take one mutex, so a sleep records its duration and moves both times as a
 * single step that other threads can't see half done. The Unix conversions work on any wall time,
 * whichever clock it came from.
 */
#include "util/clock.hpp"

#include <condition_variable>

namespace quillory::util {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

system_clock::time_point SystemClock::now() const { return system_clock::now(); }

steady_clock::time_point SystemClock::steady_now() const { return steady_clock::now(); }

bool SystemClock::sleep_for(nanoseconds duration, std::stop_token stop) const {
  if (stop.stop_requested()) return false;
  if (duration <= nanoseconds::zero()) return true;
  // A private condition variable: the stop token's callback wakes it, and
  // nothing else ever does, so the wait ends only by time-out or stop.
  std::mutex mu;
  // The `_any` variant is needed because only it has waits that take a stop token.
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  // The predicate is always false, so a spurious wake-up resumes the wait, and the return value
  // says nothing about how it ended.
  cv.wait_for(lock, stop, duration, [] { return false; });
  // A stop that arrives just as the time runs out also counts as stopped.
  return !stop.stop_requested();
}

FakeClock::FakeClock(system_clock::time_point start)
    : wall_(start), steady_(steady_clock::time_point{}) {}

system_clock::time_point FakeClock::now() const {
  std::lock_guard lock(mu_);
  return wall_;
}

steady_clock::time_point FakeClock::steady_now() const {
  std::lock_guard lock(mu_);
  return steady_;
}

bool FakeClock::sleep_for(nanoseconds duration, std::stop_token stop) const {
  std::lock_guard lock(mu_);
  // Recorded before the stop check, so sleeps that are refused, zero or negative appear in the
  // list too.
  sleeps_.push_back(duration);
  if (stop.stop_requested()) return false;
  if (duration > nanoseconds::zero()) {
    // The cast is needed where the system clock ticks more coarsely than nanoseconds; it drops any
    // part below one tick.
    wall_ += std::chrono::duration_cast<system_clock::duration>(duration);
    steady_ += std::chrono::duration_cast<steady_clock::duration>(duration);
  }
  return true;
}

void FakeClock::advance(nanoseconds by) {
  std::lock_guard lock(mu_);
  wall_ += std::chrono::duration_cast<system_clock::duration>(by);
  steady_ += std::chrono::duration_cast<steady_clock::duration>(by);
}

void FakeClock::set_now(system_clock::time_point to) {
  std::lock_guard lock(mu_);
  // Steady time is left alone, so deadlines measured on it don't shift when the wall time jumps.
  wall_ = to;
}

std::vector<nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

std::int64_t unix_ms(system_clock::time_point at) {
  auto since = at.time_since_epoch();
  // Times before the epoch are caught here, before the cast, which truncates: 1999 ms after it
  // gives 1 second in unix_secs.
  if (since < system_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t unix_secs(system_clock::time_point at) {
  auto since = at.time_since_epoch();
  if (since < system_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

}  // namespace quillory::util
