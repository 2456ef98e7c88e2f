// Watching one request to a local server (the language or the speech
// server) while it runs.
//
// A computer without a graphics card may take many minutes to read a long
// prompt or a long piece of audio before the first byte of the answer, so
// requests to the local servers wait far longer for the next piece of a
// reply than requests to a provider: LocalCallLimits::silence. That long
// wait holds only while the server is alive and healthy: every
// `check_every` the watch asks the server's health path, and once
// `unhealthy_after` checks in a row got no answer at all the server counts
// as lost and the request is ended (through the watch's cancel token). Any
// HTTP answer counts, as a busy server may answer its health path with an
// error status. At each check the watch also tells its caller how long the
// request has run, for the job's progress.
//
// One watch per request: it starts a thread of its own, which the
// destructor stops and joins; the tick callback runs on that thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "util/cancel.hpp"

namespace quillory::ai {

struct LocalCallLimits {
  std::chrono::milliseconds silence{30 * 60'000};    // longest wait for a piece of the reply
  std::chrono::milliseconds check_every{30'000};     // between health checks and ticks
  std::chrono::milliseconds health_request{10'000};  // limit of one health check
  int unhealthy_after = 3;  // checks in a row without an answer that lose the server
};

// "45 s" below two minutes, else whole minutes: "3 min".
std::string elapsed_text(std::chrono::seconds elapsed);

class LocalCallWatch {
 public:
  using TickFn = std::function<void(std::chrono::seconds elapsed)>;

  // Starts watching the server whose health path is `health_url`.
  LocalCallWatch(std::string health_url, const LocalCallLimits& limits, TickFn on_tick);
  ~LocalCallWatch();
  LocalCallWatch(const LocalCallWatch&) = delete;
  LocalCallWatch& operator=(const LocalCallWatch&) = delete;

  // Whether the server failed its health checks as many times in a row as
  // the limits allow.
  bool server_lost() const { return lost_.load(); }
  // Cancelled when `caller` is, or once the server is lost.
  util::CancelToken cancel_token(util::CancelToken caller) const;

 private:
  void watch(const std::stop_token& stop);

  const std::string health_url_;
  const LocalCallLimits limits_;
  const TickFn on_tick_;
  std::atomic<bool> lost_{false};
  std::mutex mu_;  // for the timed wait only
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: starts once the rest exists
};

}  // namespace quillory::ai
