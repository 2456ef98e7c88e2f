/*
 * Wraps one pthread in a blocking call, since std::thread offers no way to set a stack size.
 */
#include "shell/startup_thread.hpp"

#include <pthread.h>

#include <system_error>

namespace quillory::shell {

namespace {

// Nothing here catches an exception, so `work` must not let one out; run_on_startup_thread()
// catches them inside the work it passes.
void* run_work(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

std::unexpected<StartupFailure> no_thread(int error) {
  return std::unexpected(StartupFailure{
      StartupFailure::Kind::no_thread,
      "unable to create thread with 8MiB stack: " + std::system_category().message(error) +
          " (os error " + std::to_string(error) + ")"});
}

}  // namespace

std::expected<void, StartupFailure> run_with_stack(std::size_t stack_bytes,
                                                   std::function<void()> work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) return no_thread(error);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  if (error == 0) {
    // `work` outlives the thread: it is joined below.
    error = pthread_create(&thread, &attributes, run_work, &work);
  }
  // Reached on failure as well as success; a created thread no longer needs the attributes.
  pthread_attr_destroy(&attributes);
  if (error != 0) return no_thread(error);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace quillory::shell
