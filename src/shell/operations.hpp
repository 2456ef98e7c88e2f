// The shell operations a page of one window calls ("window.start_dragging",
// "event.listen", …): each passes the permission table first, and one that
// is refused answers "Command <op> not allowed by ACL" with nothing done.
// Then: the four event operations, starting to drag the window with the
// mouse button held on its view, the drag region's double-click toggle of
// maximized, and the restart of the program; every other allowed operation
// answers that it is not available here. Further handlers (the updater's)
// can be added by name; one added with handle_later() may answer after
// run() returned, from any thread, so a long operation never holds the
// main loop.
//
// Main thread only, but for a later handler's answer; the answers always
// reach run()'s caller on the main thread. The object watches the view's
// button presses and forgets the window once GTK destroys it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/results.hpp"
#include "shell/context/permissions.hpp"
#include "shell/event_sink.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _WebKitWebView WebKitWebView;

namespace quillory::shell {

struct OperationHooks {
  std::function<void(const std::string& event)> listen;
  std::function<void(const std::string& event)> unlisten;
  // `target` none: every window; else the label of one.
  std::function<void(PageEvent event, const std::optional<std::string>& target)> emit;
  std::function<void()> restart;  // empty: the restart is not available here
};

class ShellOperations {
 public:
  // The args are the operation's JSON object.
  using Handler = std::function<ipc::Outcome(const std::string& args_json)>;
  // Takes the outcome once; any thread may call it.
  using Answer = std::function<void(ipc::Outcome)>;
  using LaterHandler = std::function<void(const std::string& args_json, Answer answer)>;

  // Requires: main thread; `permissions` outlives the object.
  ShellOperations(const PermissionTable& permissions, std::string window_label, GtkWindow* window,
                  WebKitWebView* view, OperationHooks hooks);
  ~ShellOperations();
  ShellOperations(const ShellOperations&) = delete;
  ShellOperations& operator=(const ShellOperations&) = delete;

  // Success is the answer's JSON (null for the operations here), failure a
  // JSON string. `answer` is called once on the main thread: before run()
  // returns, or through the main loop for a later handler.
  void run(std::string_view name, const std::string& args_json, Answer answer);

  // Replaces or adds the handler of an allowed operation.
  void handle(std::string name, Handler handler);
  void handle_later(std::string name, LaterHandler handler);

 private:
  struct Press {
    int button = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned time = 0;
  };
  static int on_press(GtkWidget* view, GdkEventButton* event, void* self);
  static int on_release(GtkWidget* view, GdkEventButton* event, void* self);
  ipc::Outcome start_dragging();
  ipc::Outcome toggle_maximized();

  const PermissionTable& permissions_;
  const std::string label_;
  GtkWindow* window_;  // null once destroyed (a weak pointer)
  WebKitWebView* view_;
  OperationHooks hooks_;
  std::map<std::string, LaterHandler, std::less<>> handlers_;
  std::optional<Press> held_;  // the button held on the view, if any
};

// The answer of an allowed operation this shell does not carry out.
std::string not_available_text(std::string_view operation);

}  // namespace quillory::shell
