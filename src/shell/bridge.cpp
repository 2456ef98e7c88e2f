/*
 * Injects the page shim into a web view and carries calls from the page to the native side, and
 * events back. A call enters at take_message, is checked for its token and the view's address,
 * then goes to the shell operations or the command dispatcher; its outcome returns as JSON text
 * through the WebKit reply. Events leave through deliver, which filters them by the names the page
 * listens to and runs one script per batch. A newly committed page clears both the listened names
 * and the refused replies.
 */
#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "ipc/dispatcher.hpp"
#include "platform/launcher.hpp"
#include "shell/drops.hpp"
#include "shell/gtk_clipboard.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_loop.hpp"
#include "shell/navigation.hpp"
#include "shell/operations.hpp"
#include "shell/window.hpp"
#include "util/log.hpp"

namespace quillory::shell {

extern const std::string_view kBridgeJs;

namespace {

constexpr const char* kHandler = "quillory";
constexpr std::string_view kDeliver = "__QUILLORY_DELIVER__";
constexpr std::string_view kLogTarget = "quillory_lib::shell::bridge";

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop asks again for
    // the remainder. The 16 bytes become 32 hex digits.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string token;
  for (const unsigned char byte : bytes) token += fmt::format("{:02x}", byte);
  return token;
}

// Compares without stopping at the first difference.
bool same_token(std::string_view given, std::string_view token) {
  // An empty token matches nothing, not even an empty one, so a call whose token is missing is
  // refused.
  if (given.size() != token.size() || token.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

std::string text_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string text;
  // A property that is missing or of another type gives an empty text; a number is not converted.
  if (jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  g_object_unref(value);
  return text;
}

// The call's arguments as JSON text; "{}" when it sent none.
std::string args_json(JSCValue* message) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  std::string json = "{}";
  if (!jsc_value_is_undefined(args) && !jsc_value_is_null(args)) {
    // Arguments that cannot be written as JSON give null here, and the "{}" set above stays.
    if (gchar* text = jsc_value_to_json(args, 0)) {
      json = text;
      g_free(text);
    }
  }
  g_object_unref(args);
  return json;
}

// The page's promise resolves with {ok, value} as JSON text; the shim
// turns it into the result or the rejection.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const ipc::Outcome& outcome) {
  // outcome.json is pasted in unescaped, so it must be valid JSON already: a successful [1,2]
  // becomes {"ok":true,"value":[1,2]}. The doubled braces are fmt's escape for single ones.
  const std::string text =
      fmt::format(R"({{"ok":{},"value":{}}})", outcome.ok ? "true" : "false", outcome.json);
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// A call waiting for its command; let go on the main thread only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Takes its own references, because the answer may come after the signal handler has returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

bool is_drag_event(std::string_view name) {
  return name == "drag-over" || name == "drag-leave" || name == "drag-drop";
}

std::string json_text(std::string_view text) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WindowBridge*>(self)->take_message(message, reply);
  // TRUE tells WebKit that the reply is taken care of, even when it is answered later.
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Until the commit the old document is still in the view, so clearing at an earlier load event
  // would silence a page that is still showing.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WindowBridge*>(self)->page_committed();
}

}  // namespace

std::string_view bridge_script_source() {
  // The token is set by the top frame's own script just before this one.
  static const std::string source = fmt::format(
      "window.__QUILLORY_BRIDGE_CONFIG__={{transport:\"webkit\",handler:\"{}\",deliver:\"{}\","
      "token:window.__QUILLORY_BRIDGE_TOKEN__||\"\"}};delete window.__QUILLORY_BRIDGE_TOKEN__;\n{}",
      kHandler, kDeliver, kBridgeJs);
  return source;
}

WindowBridge::WindowBridge(MainWindow& window, BridgeDeps deps)
    : label_(window.label()),
      view_(WEBKIT_WEB_VIEW(g_object_ref(window.web_view()))),
      deps_(std::move(deps)),
      token_(random_token()) {
  // A copy, so the defaults filled in below, such as dialogs tied to this window, do not change
  // the handle in deps_.
  auto app = std::make_shared<app::AppHandle>(deps_.app);
  if (!app->dialogs) app->dialogs = std::make_shared<FileDialogs>(window.gtk_window());
  if (!app->clipboard) app->clipboard = std::make_shared<SystemClipboard>();
  if (!app->launcher) app->launcher = std::make_shared<platform::XdgOpenLauncher>();
  env_ = {deps_.state, app};

  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  const std::string token_script = fmt::format("window.__QUILLORY_BRIDGE_TOKEN__=\"{}\";", token_);
  // The order matters: scripts run in the order they are added, and the shim's first statement
  // reads the token that the other script sets.
  for (const auto& [source, frames] :
       {std::pair{std::string_view(token_script), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME},
        std::pair{bridge_script_source(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES}}) {
    WebKitUserScript* script =
        webkit_user_script_new(std::string(source).c_str(), frames,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandler,
                                                                         nullptr);
  // The part after "::" must equal kHandler, or the page's messages never reach on_script_message.
  g_signal_connect(manager, "script-message-with-reply-received::quillory",
                   G_CALLBACK(on_script_message), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  operations_ = std::make_unique<ShellOperations>(
      *deps_.permissions, label_, window.gtk_window(), view_,
      OperationHooks{
          .listen = [this](const std::string& event) { listened_.insert(event); },
          .unlisten = [this](const std::string& event) { listened_.erase(event); },
          .emit = [this](
                      PageEvent event,
                      const std::optional<std::string>& target) { emit(std::move(event), target); },
          .restart = deps_.restart,
      });
  navigation_ = std::make_unique<NavigationPolicy>(view_, deps_.origin, app->launcher);
  drops_ = std::make_unique<FileDrops>(view_, [this](PageEvent event) { deliver({&event, 1}); });
  // Attached last, when the members that deliver uses are set up.
  if (deps_.events) deps_.events->attach(*this);
}

WindowBridge::~WindowBridge() {
  // Detached first, so the sink sends nothing to a half-dismantled bridge. The helpers go next,
  // while our reference still keeps the view alive; that reference is dropped last.
  if (deps_.events) deps_.events->detach(*this);
  drops_.reset();
  navigation_.reset();
  operations_.reset();
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view_);
  // The handlers carry a raw pointer to this bridge, and the view and its manager can outlive it
  // through other references, so a later signal would call a dead object.
  g_signal_handlers_disconnect_by_data(manager, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_user_content_manager_unregister_script_message_handler(manager, kHandler);
  webkit_user_content_manager_remove_all_scripts(manager);
  for (WebKitScriptMessageReply* reply : unanswered_) webkit_script_message_reply_unref(reply);
  g_object_unref(view_);
}

void WindowBridge::take_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const char* address = webkit_web_view_get_uri(view_);
  const bool top_frame =
      jsc_value_is_object(message) && same_token(text_property(message, "token"), token_);
  const bool app_page = address != nullptr && deps_.origin.contains(address);
  // The kind is read only when both checks pass; otherwise it stays empty and is refused by the
  // same test as an unknown kind.
  const std::string kind = top_frame && app_page ? text_property(message, "kind") : "";
  if (kind != "ipc" && kind != "op") {
    util::get_logger(kLogTarget)->warn("a call from outside the app's top frame was not answered");
    // The extra reference keeps the reply open without an answer until the next document commits
    // or the bridge goes.
    unanswered_.push_back(webkit_script_message_reply_ref(reply));
    return;
  }
  const std::string name = text_property(message, "name");
  std::string args = args_json(message);
  JSCContext* context = jsc_value_get_context(message);
  auto pending = std::make_shared<PendingReply>(reply, context);
  if (kind == "op") {
    return operations_->run(name, args, [pending](const ipc::Outcome& outcome) {
      answer(pending->reply, pending->context, outcome);
    });
  }
  const bool served = deps_.dispatcher->dispatch(
      name, ipc::Payload::json(std::move(args)), env_, [pending](ipc::Outcome outcome) mutable {
        // Moved, not copied, so the thread that brings the outcome gives up its hold and the reply
        // is released on the main loop, after the answer.
        post_to_main_loop([pending = std::move(pending), outcome = std::move(outcome)] {
          answer(pending->reply, pending->context, outcome);
        });
      });
  if (!served) {
    // The callback is not relied on for an unknown name, so the refusal is sent from here at once.
    answer(reply, context, ipc::outside_failure(ipc::unknown_command_text(name)));
  }
}

void WindowBridge::deliver(std::span<const PageEvent> events) {
  const char* address = webkit_web_view_get_uri(view_);
  // Checked for each batch, since the view may have moved to another address since the last one.
  if (address == nullptr || !deps_.origin.contains(address)) return;
  std::string items;
  for (const PageEvent& event : events) {
    if (!is_drag_event(event.name) && !listened_.contains(event.name)) continue;
    if (!items.empty()) items += ',';
    // The name is quoted here, but the payload goes in as it is and must be JSON already. An event
    // "a" with payload 1 and an event "b" with null give the argument [["a",1],["b",null]].
    items += fmt::format("[{},{}]", json_text(event.name), event.payload_json);
  }
  if (items.empty()) return;
  // The guard before && makes the script do nothing in a document where the shim has not defined
  // the function.
  const std::string script = fmt::format("window.{0}&&window.{0}([{1}])", kDeliver, items);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowBridge::emit(PageEvent event, const std::optional<std::string>& target) {
  // A targeted event skips the sink and goes straight to this window's page; with another window's
  // label nothing is delivered.
  if (target) {
    if (*target == label_) deliver({&event, 1});
    return;
  }
  // Through the sink, so the page hears it in order with the job events.
  if (deps_.events) return deps_.events->send(std::move(event.name), std::move(event.payload_json));
  deliver({&event, 1});
}

void WindowBridge::page_committed() {
  listened_.clear();
  for (WebKitScriptMessageReply* reply : unanswered_) webkit_script_message_reply_unref(reply);
  // The references were released just above; emptying the list keeps the destructor from releasing
  // them a second time.
  unanswered_.clear();
}

std::unique_ptr<WindowBridge> install_bridge(MainWindow& window, BridgeDeps deps) {
  return std::make_unique<WindowBridge>(window, std::move(deps));
}

}  // namespace quillory::shell
