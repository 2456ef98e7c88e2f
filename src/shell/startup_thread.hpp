// Runs one piece of start-up work on a thread of its own with a stack of a
// chosen size, and waits for it: the application context is built this way
// rather than on the main thread. The thread exists only while the work
// runs and shares nothing with the rest; the calling thread blocks.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quillory::shell {

inline constexpr std::size_t kStartupStackBytes = 8'388'608;  // 8 MiB

struct StartupFailure {
  enum class Kind {
    no_thread,    // "unable to create thread with 8MiB stack: <the system's error>"
    work_failed,  // an exception left the work: its text
  };
  Kind kind = Kind::no_thread;
  std::string text;
};

// Runs `work` on a new thread with `stack_bytes` of stack. Nothing runs
// when the thread cannot be created.
std::expected<void, StartupFailure> run_with_stack(std::size_t stack_bytes,
                                                   std::function<void()> work);

// The same for work with a result.
template <class T, class Work>
std::expected<T, StartupFailure> run_on_startup_thread(std::size_t stack_bytes, Work&& work) {
  std::optional<T> result;
  std::string failure;
  auto ran = run_with_stack(stack_bytes, [&] {
    try {
      result.emplace(work());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!result) return std::unexpected(StartupFailure{StartupFailure::Kind::work_failed, failure});
  return std::move(*result);
}

}  // namespace quillory::shell
