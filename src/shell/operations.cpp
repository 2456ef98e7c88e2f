/*
 * Carries a page's operation call from its name and JSON text to an answer. The constructor fills
 * one map with handlers; run() checks the permission, looks the name up and passes on an answer
 * that finds its own way to the main thread. Immediate handlers are wrapped into the same shape as
 * later ones, so run() deals with a single kind. Mouse presses recorded by the view's signals
 * supply what a window drag needs.
 */
#include "shell/operations.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "shell/main_loop.hpp"

namespace quillory::shell {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kEventKey = "event";

// The text value of `key` in the arguments, or none.
std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  // The callers parse without exceptions, so malformed JSON arrives as a discarded value, which is
  // no object and gives none here.
  if (!args.is_object()) return std::nullopt;
  const auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

ipc::Outcome done() { return ipc::Outcome::success("null"); }

}  // namespace

// Keeps the button, the screen position and the time of the press, because GTK asks for them when
// the page requests a drag later, outside this event.
gboolean ShellOperations::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<ShellOperations*>(self)->held_ =
      Press{static_cast<int>(event->button), static_cast<int>(event->x_root),
            static_cast<int>(event->y_root), event->time};
  return FALSE;
}

// Forgets the press whichever button is released; a drag asked for after that is refused.
gboolean ShellOperations::on_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<ShellOperations*>(self)->held_.reset();
  return FALSE;
}

std::string not_available_text(std::string_view operation) {
  return fmt::format("Operation {} is not available here", operation);
}

ShellOperations::ShellOperations(const PermissionTable& permissions, std::string window_label,
                                 GtkWindow* window, WebKitWebView* view, OperationHooks hooks)
    : permissions_(permissions),
      label_(std::move(window_label)),
      window_(window),
      view_(view),
      hooks_(std::move(hooks)) {
  // GObject sets window_ to null when the window is destroyed, which the drag and maximize
  // operations test first.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // Both run before the view's own handlers and let them run.
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_release), this);

  handle("event.listen", [this](const std::string& args) {
    const auto event = text_arg(Json::parse(args, nullptr, false), kEventKey);
    if (!event) return ipc::outside_failure("event.listen needs an event name");
    hooks_.listen(*event);
    return done();
  });
  handle("event.unlisten", [this](const std::string& args) {
    const auto event = text_arg(Json::parse(args, nullptr, false), kEventKey);
    if (!event) return ipc::outside_failure("event.unlisten needs an event name");
    hooks_.unlisten(*event);
    return done();
  });
  const auto emit = [this](const std::string& args, bool to_one) {
    const Json parsed = Json::parse(args, nullptr, false);
    const auto event = text_arg(parsed, kEventKey);
    if (!event) return ipc::outside_failure("event.emit needs an event name");
    std::optional<std::string> target;
    if (to_one) {
      target = text_arg(parsed, "target");
      if (!target) return ipc::outside_failure("event.emit_to needs a target");
    }
    // `parsed` is an object by now, or text_arg() would have found no event. A missing payload is
    // sent as the JSON text "null".
    const auto payload = parsed.find("payload");
    hooks_.emit({*event, payload == parsed.end() ? "null" : payload->dump()}, target);
    return done();
  };
  handle("event.emit", [emit](const std::string& args) { return emit(args, false); });
  handle("event.emit_to", [emit](const std::string& args) { return emit(args, true); });
  handle("window.start_dragging", [this](const std::string&) { return start_dragging(); });
  handle("window.drag_region_toggle_maximize",
         [this](const std::string&) { return toggle_maximized(); });
  // Without the hook no handler is registered, and run() gives the not-available answer.
  if (hooks_.restart) {
    handle("process.restart", [this](const std::string&) {
      hooks_.restart();
      return done();
    });
  }
}

ShellOperations::~ShellOperations() {
  g_signal_handlers_disconnect_by_data(view_, this);
  // A window that outlives this object must lose the weak pointer, or GObject would later write
  // null into freed memory.
  if (window_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

void ShellOperations::handle(std::string name, Handler handler) {
  handlers_.insert_or_assign(
      std::move(name), [handler = std::move(handler)](const std::string& args, Answer answer) {
        answer(handler(args));
      });
}

void ShellOperations::handle_later(std::string name, LaterHandler handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

void ShellOperations::run(std::string_view name, const std::string& args_json, Answer answer) {
  // The permission comes before the lookup, so a refused operation gets the same answer whether or
  // not a handler exists.
  const auto allowed = permissions_.check_operation(name, label_, CallerOrigin::embedded_front_end);
  if (!allowed) return answer(ipc::outside_failure(allowed.error().message()));
  const auto found = handlers_.find(name);
  if (found == handlers_.end()) return answer(ipc::outside_failure(not_available_text(name)));
  // The caller's answer is taken on the main thread, whichever thread answers.
  auto on_main = [answer = std::move(answer)](ipc::Outcome outcome) {
    // An immediate handler thus answers before run() returns; from another thread the outcome is
    // queued and the caller's callback runs later.
    if (on_main_thread()) return answer(std::move(outcome));
    post_to_main_loop([answer, outcome = std::move(outcome)] { answer(outcome); });
  };
  found->second(args_json, std::move(on_main));
}

ipc::Outcome ShellOperations::start_dragging() {
  if (window_ == nullptr) return ipc::outside_failure("The window is closed");
  if (!held_) {
    return ipc::outside_failure("window.start_dragging needs a mouse button held on the window");
  }
  gtk_window_begin_move_drag(window_, held_->button, held_->root_x, held_->root_y, held_->time);
  return done();
}

ipc::Outcome ShellOperations::toggle_maximized() {
  if (window_ == nullptr) return ipc::outside_failure("The window is closed");
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return done();
}

}  // namespace quillory::shell
