// The window's side of the page bridge (bridge.js): the shim injected into
// every frame at document start with the window's transport, the script
// message handler that takes the page's calls, and the delivery of events.
//
// Calls are answered only when they come from the top frame and the view's
// address is on the app's origin (AppOrigin). WebKit does not tell which
// frame sent a message, so the window makes a random token per view that
// only the top frame's copy of the shim receives and sends with each call;
// a call without it, or from a page off the app's origin, gets no answer
// at all. A same-origin child frame's own bridge thus stays silent.
//
// An own command goes to ipc::Dispatcher with the window's CallEnv (the
// AppState and the window's AppHandle: GTK dialogs and clipboard, the
// launcher); its outcome comes back through the main loop and resolves the
// page's promise with the result or rejects it with the plain error value
// (an AppError object or a text). An unknown name is refused with the
// dispatcher's not-found text. Shell operations go to ShellOperations and
// are answered when it answers (at once, or later through the main loop).
// Events reach the page in batches through evaluate_javascript, on the
// app's origin only, and only those the page listens to (event.listen); a
// new page starts listening to nothing. The drag events of dropped files
// always go.
//
// Beside the calls, the bridge installs the window's navigation policy
// (links off the app's origin leave for the browser) and its file drops.
//
// Main thread only. The bridge must go before its window's view does; the
// window may close first. Outcomes of calls still running when it goes
// are handed to their pages' replies, which WebKit keeps alive.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "shell/app_origin.hpp"
#include "shell/event_sink.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _WebKitWebView WebKitWebView;

namespace quillory::ipc {
class Dispatcher;
}

namespace quillory::shell {

class MainWindow;
class PermissionTable;
class ShellOperations;
class NavigationPolicy;
class FileDrops;

struct BridgeDeps {
  const ipc::Dispatcher* dispatcher = nullptr;   // required; outlives the bridge
  const PermissionTable* permissions = nullptr;  // required; outlives the bridge
  AppOrigin origin;
  std::shared_ptr<app::AppState> state;    // none: commands that need it fail
  std::shared_ptr<ShellEventSink> events;  // the job events' sink, when there is one
  // Empty members get the desktop's: GTK dialogs for the window, the GTK
  // clipboard, xdg-open. The launcher also takes the links that leave.
  app::AppHandle app;
  std::function<void()> restart;  // the program's restart; empty: not available
};

// The script the shell runs before the page's own: the transport settings
// and bridge.js.
std::string_view bridge_script_source();

class WindowBridge final : public EventTarget {
 public:
  // Requires: main thread; the window's page not loaded yet (the scripts
  // apply from the next load on).
  WindowBridge(MainWindow& window, BridgeDeps deps);
  ~WindowBridge() override;
  WindowBridge(const WindowBridge&) = delete;
  WindowBridge& operator=(const WindowBridge&) = delete;

  void deliver(std::span<const PageEvent> events) override;

  // The script-message handler's call: answers, or holds the reply unanswered.
  void take_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // A new document in the view: it listens to nothing yet.
  void page_committed();

  // Further shell operations by name (the updater's).
  ShellOperations& operations() { return *operations_; }

 private:
  void emit(PageEvent event, const std::optional<std::string>& target);

  const std::string label_;
  WebKitWebView* view_;  // a reference of ours
  BridgeDeps deps_;
  app::CallEnv env_;
  const std::string token_;
  std::set<std::string, std::less<>> listened_;
  std::vector<WebKitScriptMessageReply*> unanswered_;  // refused calls, held until the page goes
  std::unique_ptr<ShellOperations> operations_;
  std::unique_ptr<NavigationPolicy> navigation_;
  std::unique_ptr<FileDrops> drops_;
};

// The one call the program's start-up makes per window, before its start
// page opens; the result lives as long as the window's view.
std::unique_ptr<WindowBridge> install_bridge(MainWindow& window, BridgeDeps deps);

}  // namespace quillory::shell
