// CancelToken: asks "should this stop now?" without saying why.
//
// Long calls (network transfers, process waits) poll a token every few
// hundred milliseconds. A default token never cancels. A token wraps a
// callable that any thread may call at any time; the owner of whatever it
// reads (a job's control byte, a stop source) keeps that alive while the
// token is in use.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <utility>

namespace quillory::util {

class CancelToken {
 public:
  CancelToken() = default;
  explicit CancelToken(std::function<bool()> is_cancelled) : check_(std::move(is_cancelled)) {}

  static CancelToken from(std::stop_token stop) {
    return CancelToken([stop] { return stop.stop_requested(); });
  }
  // Requires: `flag` outlives the token.
  static CancelToken from(const std::atomic<bool>& flag) {
    return CancelToken([&flag] { return flag.load(std::memory_order_relaxed); });
  }

  bool cancelled() const { return check_ && check_(); }

 private:
  std::function<bool()> check_;
};

}  // namespace quillory::util
