/*
 * Builds the application, runs the GTK main loop and ends or replaces the process. run() queues
 * start() as an idle callback, so the ready event, the windows and the setup hook come only once
 * the loop is turning. A signal, the last window's closing, the failure dialog and a restart all
 * go through exit(), which records the status and quits the loop. run() then reports the exit
 * event and returns the status, or hands over to end_process when a restart was asked for.
 */
#include "shell/application.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/data_dir.hpp"
#include "util/log.hpp"

namespace quillory::shell {

namespace {

namespace fs = std::filesystem;

std::string no_display_reason() {
  const char* name = gdk_get_display_arg_name();
  if (name == nullptr || *name == '\0') return "cannot open a display: DISPLAY is not set";
  return fmt::format("cannot open display {}", name);
}

// Descriptors of this process (the display connection, the web processes'
// sockets) must not reach the program started in its place.
void close_on_exec_from(unsigned first) {
  // When close_range fails, as on a kernel without it, the descriptors are marked one by one from
  // /proc/self/fd. They are flagged, not closed, so they stay usable if execv fails.
  if (close_range(first, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd >= static_cast<int>(first)) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void on_failure_closed(GtkDialog* dialog, int, gpointer app) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
  static_cast<Application*>(app)->exit(1);
}

}  // namespace

std::expected<std::unique_ptr<Application>, std::string> Application::build(
    const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(no_display_reason());
  auto data_dir = platform::user_data_dir(context.config.identifier);
  // Read now: an update may replace the file while the program runs.
  std::error_code ec;
  fs::path own_file = fs::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, own_file stays empty, and end_process then quits even if a
  // restart was asked for.
  return std::unique_ptr<Application>(new Application(
      context, std::move(data_dir), ec ? std::nullopt : std::optional(std::move(own_file))));
}

Application::Application(const AppContext& context, std::expected<fs::path, AppError> data_dir,
                         std::optional<fs::path> own_file)
    : context_(context), data_dir_(std::move(data_dir)), own_file_(std::move(own_file)) {}

Application::~Application() = default;

int Application::run(SetupHook setup, RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  struct Start {
    Application* app;
    SetupHook setup;
  };
  // The callback runs once, since it returns G_SOURCE_REMOVE; GLib then calls the last function,
  // which frees the Start.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto& start = *static_cast<Start*>(data);
        start.app->start(start.setup);
        return G_SOURCE_REMOVE;
      },
      new Start{this, std::move(setup)}, [](gpointer data) { delete static_cast<Start*>(data); });
  exit_on_signals();
  gtk_main();
  report(RunEvent::exit);
  // end_process does not return, so on a restart neither the caller's code after run() nor this
  // object's destructor runs.
  if (restart_) end_process(status_);
  return status_;
}

void Application::start(const SetupHook& setup) {
  report(RunEvent::ready);
  for (const WindowConfig& config : context_.config.windows) {
    windows_.push_back(std::make_unique<MainWindow>(
        context_, config, data_dir_ ? std::optional(*data_dir_) : std::nullopt,
        [this] { window_closed(); }));
  }
  if (auto done = setup(*this); !done) {
    const std::string line = fmt::format("Quillory could not start: {}", done.error());
    fmt::print(stderr, "{}\n", line);
    std::fflush(stderr);
    report_failure(line);
    return;
  }
  for (const auto& window : windows_) {
    // Pages open only after the hook has succeeded, so whatever it installs on a window is there
    // before the first load. A window closed in the meantime is skipped.
    if (!window->closed()) window->open_start_page();
  }
}

// The user of the window reads the same line as standard error, in a
// dialog of its own: the empty window goes first, and closing the dialog
// ends the program.
void Application::report_failure(const std::string& line) {
  for (const auto& window : windows_) {
    if (GtkWindow* gtk = window->gtk_window()) gtk_widget_hide(GTK_WIDGET(gtk));
  }
  // The line is passed through "%s" because it holds the hook's own text, where a percent sign
  // would otherwise be read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", line.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quillory");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect(dialog, "response", G_CALLBACK(on_failure_closed), this);
  gtk_widget_show(dialog);
}

void Application::exit(int status) {
  // Only the first call counts: a later one neither changes the status nor reports exit_requested
  // again.
  if (quitting_) return;
  quitting_ = true;
  status_ = status;
  report(RunEvent::exit_requested);
  gtk_main_quit();
}

void Application::exit_on_signals() {
  struct Asked {
    Application* app;
    int signal;
  };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal,
        [](gpointer data) -> gboolean {
          auto& asked = *static_cast<Asked*>(data);
          // SIGTERM is 15 and gives 143; SIGINT gives 130 and SIGHUP 129.
          asked.app->exit(128 + asked.signal);
          // The source stays installed, so a repeated signal meets the quitting_ check in exit()
          // instead of the signal's default action.
          return G_SOURCE_CONTINUE;
        },
        new Asked{this, signal}, [](gpointer data) { delete static_cast<Asked*>(data); });
  }
}

void Application::restart() {
  restart_ = true;
  exit(0);
}

void Application::end_process(int status) const {
  // Neither execv nor quick_exit runs destructors or flushes stdio buffers, so logs and streams
  // are written out first.
  util::flush_logs();
  std::fflush(nullptr);
  if (restart_ && own_file_) {
    close_on_exec_from(3);
    const std::string path = own_file_->string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // execv comes back only on failure, so the lines below are its error path. The new program
    // gets its path as the sole argument and inherits the environment.
    execv(path.c_str(), argv);
    util::get_logger("quillory_lib::shell")
        ->error("could not start Quillory again: {}", std::strerror(errno));
    util::flush_logs();
    status = 1;
  }
  std::quick_exit(status);
}

MainWindow* Application::window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

void Application::window_closed() {
  for (const auto& window : windows_) {
    // One window still open is enough to keep the loop running.
    if (!window->closed()) return;
  }
  exit(0);
}

void Application::report(RunEvent event) {
  if (on_run_event_) on_run_event_(*this, event);
}

}  // namespace quillory::shell
