/*
 * Times a request and polls a health address from a background thread until it is stopped or gives
 * up. The constructor starts the loop, which reports a lost server through one atomic flag that
 * the cancel token reads from other threads. A stop request from the destructor ends both the wait
 * between checks and the loop.
 */
#include "ai/local_watch.hpp"

#include <fmt/format.h>

#include <exception>

#include "net/http.hpp"

namespace quillory::ai {

std::string elapsed_text(std::chrono::seconds elapsed) {
  // 119 s gives "119 s", 120 s gives "2 min" and 179 s still gives "2 min", as the cast drops the
  // remainder.
  if (elapsed < std::chrono::minutes(2)) return fmt::format("{} s", elapsed.count());
  return fmt::format("{} min", std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
}

LocalCallWatch::LocalCallWatch(std::string health_url, const LocalCallLimits& limits,
                               TickFn on_tick)
    : health_url_(std::move(health_url)),
      limits_(limits),
      on_tick_(std::move(on_tick)),
      thread_([this](std::stop_token stop) { watch(stop); }) {}

LocalCallWatch::~LocalCallWatch() {
  thread_.request_stop();
  wake_.notify_all();
}

util::CancelToken LocalCallWatch::cancel_token(util::CancelToken caller) const {
  // The token holds a plain pointer to the watch, so it must not be used after the watch is
  // destroyed.
  return util::CancelToken(
      [this, caller = std::move(caller)] { return lost_.load() || caller.cancelled(); });
}

// Wait, tick, check; the server is lost after enough checks in a row
// without an answer, and the watch ends there.
void LocalCallWatch::watch(const std::stop_token& stop) {
  std::unique_ptr<net::HttpClient> client;
  try {
    client = net::new_http_client({.connect = limits_.health_request,
                                   .silence = limits_.health_request,
                                   .total = limits_.health_request});
  } catch (const std::exception&) {
    return;  // without a client nothing is checked: the silence limit still holds
  }
  const util::CancelToken stopped = util::CancelToken::from(stop);
  const auto started = std::chrono::steady_clock::now();
  int unanswered = 0;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      // The predicate is never true, so only the time limit or a stop ends the wait; the first
      // check comes after a full interval.
      wake_.wait_for(lock, stop, limits_.check_every, [] { return false; });
    }
    if (stop.stop_requested()) return;
    if (on_tick_) {
      on_tick_(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                started));
    }
    auto answer = client->send(net::HttpRequest{.url = health_url_}, stopped);
    // A check cut short by the stop must not count as unanswered.
    if (stop.stop_requested()) return;
    unanswered = answer ? 0 : unanswered + 1;
    if (unanswered >= limits_.unhealthy_after) {
      lost_ = true;
      return;
    }
  }
}

}  // namespace quillory::ai
