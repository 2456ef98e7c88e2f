// The end of the evaluation program, from whichever thread gets there
// first: the main thread once its mode is over, or the signal thread on
// SIGTERM, SIGINT or SIGHUP.
//
// A run hands its set-up over here as soon as it is open, so the end always
// finds it: the set-up is shut down (the running job stopped at a stage
// boundary and put back in the queue, both local servers stopped and
// waited for), standard output and the logs are flushed, and the process
// ends with quick_exit, so the set-up is never destroyed and no thread is
// joined. A second caller, and a keep() after the end began, wait for the
// process to end. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "app/services.hpp"

namespace quillory::eval {

class ProgramEnd {
 public:
  // Keeps `services` for the rest of the process; returns them.
  app::AppServices& keep(std::unique_ptr<app::AppServices> services);

  // The end described at the top, with `code` as the exit status.
  [[noreturn]] void end_process(int code);

 private:
  std::mutex mu_;  // guards services_; the end holds it until the process is gone
  std::unique_ptr<app::AppServices> services_;
};

}  // namespace quillory::eval
