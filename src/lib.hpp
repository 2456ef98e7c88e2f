// The desktop program from its entry to the end of the process.
//
// run(): logging to standard output (colour unless NO_COLOR is non-empty);
// the command table and the job events' names for the window's bridge; the
// application context built on a start-up thread with an 8 MiB stack; the
// shell (GTK); then the main loop. When the loop is ready the shell creates
// the window "main" and calls the setup hook, which builds the shared
// set-up (app::AppServices: data folder and its instance lock, database,
// queue, local servers and their supervisor, stores, router, model manager
// with its start-up downloads) on the main thread, starts the job worker,
// stores the commands' AppState and starts the post scheduler. On the exit
// event with that state (the last window closed, a restart, or SIGTERM,
// SIGINT or SIGHUP, which end the loop with the status 128 + the signal's
// number), the running job is stopped at its stage boundary and put back in
// the queue, both local servers are stopped and waited for and the logs
// flushed before the process ends with std::quick_exit, or starts again
// when a restart was asked for; without it nothing is stopped.
//
// Fatal start-up errors are one line on standard error: "unable to create
// thread with 8MiB stack: …" (status 1), "the generated context failed
// during creation: …" (status 101), "error while building Quillory: …"
// (no display; status 1), "Quillory could not start: …" with the failing
// set-up step's message, such as "cannot write to ~/.local/share/
// com.quillory.app (Permission denied)" or "Quillory is already running."
// (status 1, once the user has closed the same line in an error dialog;
// the window existed, nothing is left running and nothing is stopped at
// exit).
//
// The window's bridge also carries the updater's operations, over the
// built-in update service and public key; only a test program changes
// them, through `adjust_updater` (the desktop program passes none, so no
// environment or file can point it at another service or key).
#pragma once

#include <functional>

namespace quillory {

namespace shell {
struct UpdaterSettings;
}

// Changes the updater's settings before the updater is built.
using UpdaterSettingsHook = std::function<void(shell::UpdaterSettings&)>;

// Reads no arguments. Returns the exit status when start-up fails or the
// loop ends before the services exist; otherwise the process ends inside.
int run(const UpdaterSettingsHook& adjust_updater = {});

}  // namespace quillory
