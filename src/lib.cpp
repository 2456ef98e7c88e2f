#include "lib.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <expected>
#include <string>

#include "shell/application.hpp"
#include "shell/context/generated_context.hpp"
#include "shell/startup_thread.hpp"
#include "util/log.hpp"

namespace quillory {

namespace {

constexpr int kFatalStatus = 1;
constexpr int kContextFailedStatus = 101;

int fatal(int status, const std::string& line) {
  fmt::print(stderr, "{}\n", line);
  std::fflush(stderr);
  return status;
}

// What the setup hook builds and the exit handler stops; empty until the
// set-up succeeded.
struct Desktop {};

// Every step on the main thread; the first failure ends start-up with its
// text and leaves nothing behind.
std::expected<void, std::string> setup(shell::Application& app, Desktop&) {
  const auto& data_dir = app.data_dir();
  if (!data_dir) return std::unexpected(data_dir.error().text());
  return {};
}

// Acts on the exit event only.
void on_run_event(shell::Application&, shell::RunEvent, Desktop&) {}

}  // namespace

int run() {
  util::LogToStdout log(util::log_colour_from_environment());
  auto context = shell::run_on_startup_thread<shell::AppContext>(shell::kStartupStackBytes, [] {
    return shell::build_generated_context(shell::embedded_front_end());
  });
  if (!context) {
    if (context.error().kind == shell::StartupFailure::Kind::no_thread) {
      return fatal(kFatalStatus, context.error().text);
    }
    return fatal(kContextFailedStatus,
                 "the generated context failed during creation: " + context.error().text);
  }
  auto app = shell::Application::build(*context);
  if (!app) return fatal(kFatalStatus, "error while building Quillory: " + app.error());
  Desktop desktop;
  return (*app)->run(
      [&](shell::Application& a) { return setup(a, desktop); },
      [&](shell::Application& a, shell::RunEvent event) { on_run_event(a, event, desktop); });
}

}  // namespace quillory
