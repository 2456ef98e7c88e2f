// JobControl: a job's stop request, one atomic byte.
//
// 0 no request, 1 pause requested, 2 cancel requested. The job commands
// raise requests from any thread; the worker, the stage bodies and the
// process runner read it without a lock. A pause is raised only over "no
// request", so a pending cancel is never turned into a pause; a cancel
// replaces a pause. Shared through std::shared_ptr between the queue's map,
// the worker's run and every stage context of the job.
//
// A control may also read the program's end (the queue's flag, raised when
// the program shuts down): stop_requested() and the cancel token then
// report a stop while value() still says whether the user asked for one,
// so the running stage ends at its next check and the worker tells a
// shut-down from a pause or cancel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "util/cancel.hpp"

namespace quillory::jobs {

class JobControl {
 public:
  static constexpr uint8_t kNone = 0;
  static constexpr uint8_t kPause = 1;
  static constexpr uint8_t kCancel = 2;

  JobControl() = default;
  // `ending`: true once the program shuts down; none when it never reads one.
  explicit JobControl(std::shared_ptr<const std::atomic<bool>> ending)
      : ending_(std::move(ending)) {}

  // The user's request alone.
  uint8_t value() const { return value_.load(); }
  // The program is shutting down.
  bool ending() const { return ending_ && ending_->load(); }
  bool stop_requested() const { return value() != kNone || ending(); }
  bool cancel_requested() const { return value() == kCancel; }

  // 0 -> 1 only; returns whether this call raised it.
  bool request_pause() {
    uint8_t expected = kNone;
    return value_.compare_exchange_strong(expected, kPause);
  }
  void request_cancel() { value_.store(kCancel); }
  void clear() { value_.store(kNone); }

  // A token that reports any stop request. Requires: this outlives it.
  util::CancelToken cancel_token() const {
    return util::CancelToken([this] { return stop_requested(); });
  }

 private:
  std::atomic<uint8_t> value_{kNone};
  const std::shared_ptr<const std::atomic<bool>> ending_;
};

}  // namespace quillory::jobs
