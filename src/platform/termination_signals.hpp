// The signals that ask a console program to end (SIGTERM, SIGINT, SIGHUP),
// taken by a thread of its own through a signal descriptor, so what follows
// runs as ordinary code and never inside a signal handler.
//
// TerminationWatch::start blocks the three in the calling thread; threads
// started afterwards inherit the mask, so it comes first in main, before
// any thread exists (ChildProcess gives programs it starts an empty mask
// and default handling again). The watch then waits on its thread and
// calls `on_signal` with the number of the first signal, once; later ones
// are taken and dropped. Destroying the watch ends its thread (the signals
// stay blocked).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <thread>

#include "error.hpp"

namespace quillory::platform {

class TerminationWatch {
 public:
  // Requires: no other thread of the process exists yet. internal with the
  // system's text when the mask or the descriptors cannot be set up; the
  // mask is then as it was, so the signals end the program as before.
  static std::expected<std::unique_ptr<TerminationWatch>, AppError> start(
      std::function<void(int)> on_signal);
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  // Only through start(); takes both descriptors.
  TerminationWatch(Key, int signal_fd, int wake_fd, std::function<void(int)> on_signal);

 private:
  void watch();

  const int signal_fd_;
  const int wake_fd_;  // written by the destructor to end the thread
  const std::function<void(int)> on_signal_;
  std::jthread thread_;  // last: it starts once the rest exists
};

}  // namespace quillory::platform
