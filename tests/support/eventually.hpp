// Polling for tests that watch background work (downloads, threads): no
// fixed sleeps, a bounded wait.
#pragma once

#include <chrono>
#include <thread>

namespace quillory::testing {

// Polls until `done` holds or five seconds have passed.
template <class Fn>
bool eventually(Fn done) {
  using namespace std::chrono_literals;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace quillory::testing
