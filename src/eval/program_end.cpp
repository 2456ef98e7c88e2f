#include "eval/program_end.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/log.hpp"

namespace quillory::eval {

app::AppServices& ProgramEnd::keep(std::unique_ptr<app::AppServices> services) {
  std::lock_guard lock(mu_);
  services_ = std::move(services);
  return *services_;
}

void ProgramEnd::end_process(int code) {
  mu_.lock();                             // never released: the process ends here
  if (services_) services_->shut_down();  // no server outlives the run
  std::fflush(stdout);
  util::flush_logs();
  std::quick_exit(code);
}

}  // namespace quillory::eval
