/*
 * Turns the first termination signal into one call on a dedicated thread. start() blocks the
 * signals, opens a signal descriptor and an eventfd, and hands both to the object, whose thread
 * polls them until the destructor writes to the eventfd. When a descriptor or the thread cannot be
 * had, start() closes what it opened and restores the caller's mask.
 */
#include "platform/termination_signals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <system_error>

namespace quillory::platform {
namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

AppError system_error(int err) { return AppError::internal(std::strerror(err)); }

}  // namespace

std::expected<std::unique_ptr<TerminationWatch>, AppError> TerminationWatch::start(
    std::function<void(int)> on_signal) {
  const sigset_t set = termination_set();
  sigset_t before;
  // Blocked before the descriptor exists: a signal arriving in between stays pending and is read
  // later, where an unblocked one would take its usual action.
  if (int err = pthread_sigmask(SIG_BLOCK, &set, &before); err != 0)
    return std::unexpected(system_error(err));
  const int signal_fd = signalfd(-1, &set, SFD_CLOEXEC);
  // Kept at once, since later calls, the close below among them, may overwrite errno.
  const int signal_err = errno;
  const int wake_fd = signal_fd < 0 ? -1 : eventfd(0, EFD_CLOEXEC);
  const int wake_err = errno;
  if (signal_fd < 0 || wake_fd < 0) {
    if (signal_fd >= 0) ::close(signal_fd);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return std::unexpected(system_error(signal_fd < 0 ? signal_err : wake_err));
  }
  try {
    return std::make_unique<TerminationWatch>(Key{}, signal_fd, wake_fd, std::move(on_signal));
  } catch (const std::system_error& e) {  // no thread
    ::close(signal_fd);
    ::close(wake_fd);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return std::unexpected(AppError::internal(e.what()));
  }
}

TerminationWatch::TerminationWatch(Key, int signal_fd, int wake_fd,
                                   std::function<void(int)> on_signal)
    : signal_fd_(signal_fd),
      wake_fd_(wake_fd),
      on_signal_(std::move(on_signal)),
      thread_([this] { watch(); }) {}

TerminationWatch::~TerminationWatch() {
  const std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  // Joined before the closes, so the thread never polls a descriptor number that is closed or
  // reused.
  thread_.join();
  ::close(wake_fd_);
  ::close(signal_fd_);
}

// Wait for a signal or the destructor's wake-up; the first signal is handed on.
void TerminationWatch::watch() {
  bool handed_on = false;
  for (;;) {
    pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so a signal that arrives together with the wake-up is not handed on.
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    if (handed_on) continue;
    handed_on = true;
    on_signal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace quillory::platform
