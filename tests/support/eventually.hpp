// Polling for tests that watch background work (threads, downloads, child
// processes): no fixed sleeps, a bounded wait. On a loaded machine a single
// test runs up to 25 times slower than on an idle one, so a limit is far
// above what a passing run needs; a poll ends the moment its state holds,
// so the limit costs time only when the test fails anyway.
#pragma once

#include <chrono>
#include <thread>

namespace quillory::testing {

// For a state background work brings about in well under a second when idle.
inline constexpr std::chrono::seconds kWaitLimit{60};
// For a whole job on the real programs (ffmpeg, the stand-in servers).
inline constexpr std::chrono::minutes kJobWaitLimit{5};

// Polls `done` every 10 ms until it holds (true) or `limit` has passed (false).
template <class Fn>
bool eventually(Fn&& done, std::chrono::milliseconds limit = kWaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quillory::testing
