#include "lib.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "app/services.hpp"
#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/events.hpp"
#include "net/http.hpp"
#include "shell/application.hpp"
#include "shell/bridge.hpp"
#include "shell/context/generated_context.hpp"
#include "shell/event_sink.hpp"
#include "shell/main_loop.hpp"
#include "shell/operations.hpp"
#include "shell/startup_thread.hpp"
#include "shell/updater.hpp"
#include "shell/updater_bridge.hpp"
#include "shell/window.hpp"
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

// What the window's bridge serves: the commands, then the job events by
// their names, in this order.
struct Bindings {
  ipc::CommandTable commands = ipc::command_table();
  std::span<const std::string_view> events = jobs::kJobEventNames;
};

// The updater's restart: the program's own exit path, so the shared set-up
// is shut down before the program starts again (from its file read at
// start). Returns at once; the loop ends soon after.
class DesktopRestarter final : public shell::ProgramRestarter {
 public:
  explicit DesktopRestarter(shell::Application& app) : app_(app) {}
  std::expected<void, AppError> restart(const std::filesystem::path&) override {
    shell::post_to_main_loop([&app = app_] { app.restart(); });
    return {};
  }

 private:
  shell::Application& app_;
};

// What the setup hook builds and the exit handler stops.
struct Desktop {
  UpdaterSettingsHook adjust_updater;
  Bindings bindings;
  std::shared_ptr<shell::ShellEventSink> events = std::make_shared<shell::ShellEventSink>();
  std::shared_ptr<app::AppServices> services;
  std::shared_ptr<app::AppState> state;  // stored last: none unless the set-up succeeded
  // Before the pool, which runs the updater's calls.
  std::unique_ptr<net::HttpClient> http;
  std::unique_ptr<DesktopRestarter> restarter;
  std::unique_ptr<shell::Updater> updater;
  std::atomic<bool> stopping = false;  // ends a running check or download
  std::unique_ptr<ipc::CommandPool> pool;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  std::unique_ptr<shell::WindowBridge> bridge;  // goes before the window's view
};

// The job events' way to the page of the window "main": queued to the main
// loop, so no worker waits for the page.
std::shared_ptr<jobs::JobEventSink> page_events(const Desktop& desktop) { return desktop.events; }

// The updater of the configuration (or of the test program's settings)
// over the real network, restarting through the program's exit path, once
// stale download files beside the program are gone. None, with a warning,
// when the program's own file cannot be found.
std::unique_ptr<shell::Updater> desktop_updater(shell::Application& app, Desktop& desktop) {
  auto program = shell::running_program_path();
  if (!program) {
    util::get_logger("quillory_lib::shell::updater")
        ->warn("the updater is off: {}", program.error().text());
    return nullptr;
  }
  auto settings = shell::updater_settings_for(app.context().config, std::move(*program));
  if (desktop.adjust_updater) desktop.adjust_updater(settings);
  // What a download cut short by the end of the last run left beside the program.
  shell::remove_stale_update_files(settings.program);
  desktop.http = net::new_http_client();
  desktop.restarter = std::make_unique<DesktopRestarter>(app);
  return std::make_unique<shell::Updater>(std::move(settings), *desktop.http, *desktop.restarter);
}

// The window "main" gets its bridge (the commands over the stored state,
// the job events, the shell operations and the updater's) before its start
// page loads.
void connect_main_window(shell::Application& app, Desktop& desktop) {
  shell::MainWindow* window = app.window("main");
  if (window == nullptr) return;
  desktop.pool = std::make_unique<ipc::CommandPool>();
  desktop.dispatcher = std::make_unique<ipc::Dispatcher>(desktop.bindings.commands, *desktop.pool);
  desktop.bridge = shell::install_bridge(
      *window,
      {.dispatcher = desktop.dispatcher.get(),
       .permissions = &app.context().permissions,
       .origin = shell::AppOrigin::of_build(shell::this_build_kind(), app.context().config.dev_url),
       .state = desktop.state,
       .events = desktop.events,
       .restart = [&app] { app.restart(); }});
  desktop.updater = desktop_updater(app, desktop);
  if (desktop.updater) {
    shell::add_updater_operations(desktop.bridge->operations(), *desktop.updater, *desktop.pool,
                                  desktop.events, util::CancelToken::from(desktop.stopping));
  }
}

// Every step on the main thread; the first failure ends start-up with its
// text, and what was built before it is dropped with it.
std::expected<void, std::string> setup(shell::Application& app, Desktop& desktop) {
  auto events = page_events(desktop);
  // The user reads the messages alone: the kind's lead-in says nothing to them.
  const auto& data_dir = app.data_dir();
  if (!data_dir) return std::unexpected(data_dir.error().message());
  // The data folder and its instance lock, the database, the queue, the
  // local servers and their supervisor, the stores, the router, the
  // pipeline, the model manager and its start-up downloads.
  auto opened = app::AppServices::open({.data_dir = *data_dir, .events = std::move(events)});
  if (!opened) return std::unexpected(opened.error().error.message());
  std::shared_ptr<app::AppServices> services = std::move(*opened);
  if (auto started = services->start_worker(); !started) {
    return std::unexpected(started.error().message());
  }
  auto state = app::app_state_over(services);
  if (auto started = services->start_scheduler(); !started) {
    return std::unexpected(started.error().message());
  }
  desktop.services = std::move(services);
  desktop.state = std::move(state);
  connect_main_window(app, desktop);
  return {};
}

// On the exit event with the services: both local servers stopped and
// waited for, the logs flushed, then the end (or the restart) without
// waiting for any other thread. Without them there is nothing to stop.
void on_run_event(shell::Application& app, shell::RunEvent event, Desktop& desktop) {
  if (event != shell::RunEvent::exit || !desktop.state) return;
  desktop.stopping = true;
  desktop.bridge.reset();
  desktop.services->shut_down();
  app.end_process(app.exit_status());
}

}  // namespace

int run(const UpdaterSettingsHook& adjust_updater) {
  util::LogToStdout log(util::log_colour_from_environment());
  Desktop desktop{.adjust_updater = adjust_updater};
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
  return (*app)->run(
      [&](shell::Application& a) { return setup(a, desktop); },
      [&](shell::Application& a, shell::RunEvent event) { on_run_event(a, event, desktop); });
}

}  // namespace quillory
