// The desktop shell around the application context: GTK start-up, the main
// loop, the windows of the configuration, the setup hook and the run
// events, and the end of the process (with a restart when one was asked
// for).
//
// run() reports `ready` once the loop runs, then creates every window of
// the configuration, then calls the setup hook; when it succeeds the
// windows open their start pages, when it fails start-up ends with a fatal
// error: one line on standard error, "Quillory could not start: " and the
// hook's text, the same line in an error dialog in place of the windows,
// and exit status 1 once the dialog is closed. The loop ends when
// the last window closes or exit() is called; then `exit` is reported and
// run() returns the exit status, after the process was started again from
// its own file if restart() was called. SIGTERM, SIGINT and SIGHUP end
// the loop the same way, with the status 128 + the signal's number: GLib's
// signal source takes them and the exit runs on the main loop, never in a
// signal handler.
//
// One per process. Everything here runs on the thread that built it, the
// main thread.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "shell/context/generated_context.hpp"
#include "shell/window.hpp"

namespace quillory::shell {

enum class RunEvent {
  ready,           // the loop runs; no window exists yet
  exit_requested,  // the last window was closed, or exit() was called
  exit,            // the loop has ended; the process is about to end
};

class Application {
 public:
  // The error is the text of the fatal error the program ends with.
  using SetupHook = std::function<std::expected<void, std::string>(Application&)>;
  using RunEventHandler = std::function<void(Application&, RunEvent)>;

  // GTK start-up, and the data folder of the configuration's identifier
  // resolved from the environment (platform::user_data_dir). The error is
  // the reason no display could be opened. Requires: `context` outlives the
  // application.
  static std::expected<std::unique_ptr<Application>, std::string> build(const AppContext& context);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the loop as described at the top; call once.
  int run(SetupHook setup, RunEventHandler on_run_event);

  // End the loop with `status`; restart() also starts the program again.
  void exit(int status);
  void restart();
  // The status given to exit(); 0 until then.
  int exit_status() const { return status_; }

  // The end of the process once the loop is over: the program's own file
  // executed again when a restart was asked for, else std::quick_exit with
  // `status`, without waiting for any thread. Standard output is flushed.
  [[noreturn]] void end_process(int status) const;

  const AppContext& context() const { return context_; }
  // The data folder, or why it cannot be resolved. Without one the pages'
  // storage stays in memory and the asset scheme serves nothing.
  const std::expected<std::filesystem::path, AppError>& data_dir() const { return data_dir_; }
  // The window with this label; null when none (or not created yet).
  MainWindow* window(std::string_view label) const;

 private:
  Application(const AppContext& context, std::expected<std::filesystem::path, AppError> data_dir,
              std::optional<std::filesystem::path> own_file);
  void start(const SetupHook& setup);
  void report_failure(const std::string& line);
  void window_closed();
  void exit_on_signals();
  void report(RunEvent event);

  const AppContext& context_;
  const std::expected<std::filesystem::path, AppError> data_dir_;
  const std::optional<std::filesystem::path> own_file_;  // read at start, for a restart
  RunEventHandler on_run_event_;
  std::vector<std::unique_ptr<MainWindow>> windows_;
  int status_ = 0;
  bool restart_ = false;
  bool quitting_ = false;
};

}  // namespace quillory::shell
