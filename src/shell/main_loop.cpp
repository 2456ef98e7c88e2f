#include "shell/main_loop.hpp"

#include <glib.h>
#include <unistd.h>

#include <utility>

namespace quillory::shell {

// GTK runs on the process's first thread, in the program and in the tests.
bool on_main_thread() { return gettid() == getpid(); }

void post_to_main_loop(std::function<void()> task) {
  // Always an idle source: g_main_context_invoke would run the task on the
  // calling thread whenever it can take the context for a moment.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace quillory::shell
