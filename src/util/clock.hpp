// Time and waiting behind one small interface, so code that sleeps or stamps
// times can be tested without real waits.
//
// `Clock` gives wall time (for stored time stamps), steady time (for
// measuring and deadlines) and a timed wait that a stop request ends early.
// `SystemClock` is the real one; `FakeClock` stands still until told to move
// and turns every sleep into an immediate jump of its own time, recording what
// was asked for. Both are safe to use from any number of threads; callers
// hold a `const Clock&` that outlives them.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <vector>

namespace quillory::util {

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time; may jump when the system clock is set.
  virtual std::chrono::system_clock::time_point now() const = 0;
  // Monotonic time for durations and deadlines.
  virtual std::chrono::steady_clock::time_point steady_now() const = 0;
  // Waits `duration`, or less when `stop` is requested. Returns true when the
  // whole wait elapsed, false when a stop ended it (at once if the stop was
  // already requested). A zero or negative duration returns at once.
  virtual bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) const = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) const override;
};

// Test clock. Starts at `start` (wall) and an arbitrary steady origin, and
// moves only through advance()/set_now() or a sleep. A sleep records the
// requested duration; unless the stop is already requested it then advances
// both times by that duration and returns true, otherwise it leaves the time
// unchanged and returns false.
class FakeClock final : public Clock {
 public:
  // 2024-01-02T03:04:05Z, a fixed time so tests can compare stamps.
  static constexpr std::chrono::system_clock::time_point kDefaultStart{
      std::chrono::seconds{1704164645}};

  explicit FakeClock(std::chrono::system_clock::time_point start = kDefaultStart);

  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point steady_now() const override;
  bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) const override;

  // Moves wall and steady time forward together. Requires: by >= 0.
  void advance(std::chrono::nanoseconds by);
  // Sets the wall time only (it may go backwards, as a real one can).
  void set_now(std::chrono::system_clock::time_point to);
  // Every duration passed to sleep_for, in call order.
  std::vector<std::chrono::nanoseconds> sleeps() const;

 private:
  mutable std::mutex mu_;  // guards the members below
  mutable std::chrono::system_clock::time_point wall_;
  mutable std::chrono::steady_clock::time_point steady_;
  mutable std::vector<std::chrono::nanoseconds> sleeps_;
};

// Unix time of `at`: whole milliseconds (or seconds) since 1970-01-01 UTC,
// the remainder dropped; a time before 1970 gives 0.
std::int64_t unix_ms(std::chrono::system_clock::time_point at);
std::int64_t unix_secs(std::chrono::system_clock::time_point at);

// The same for the clock's current wall time.
inline std::int64_t now_ms(const Clock& clock) { return unix_ms(clock.now()); }
inline std::int64_t now_secs(const Clock& clock) { return unix_secs(clock.now()); }

}  // namespace quillory::util
