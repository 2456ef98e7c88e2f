/*
 * Catches WebKit's decide-policy signal and settles each navigation or new-window request before
 * the view acts on it. The signal handler reads the address and asks admit(), which judges it
 * against the origin and carries out the side effect, a launch or a log line. The handler then
 * lets WebKit go on or drops the request.
 */
#include "shell/navigation.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "platform/launcher.hpp"
#include "util/log.hpp"

namespace quillory::shell {

namespace {

constexpr std::string_view kLogTarget = "quillory_lib::shell::navigation";

// Gives "mailto" for "mailto:someone" and "no scheme" for a text without a colon.
std::string_view scheme_of(std::string_view address) {
  const auto colon = address.find(':');
  return colon == std::string_view::npos ? std::string_view("no scheme") : address.substr(0, colon);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Other decisions, such as those on a response, are left to WebKit's default: FALSE means the
    // signal was not handled.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  auto& policy = *static_cast<NavigationPolicy*>(self);
  // A new window never opens here, whatever it would show.
  const bool stays = policy.admit(address);
  // An address of the app's own that asks for a new window gets past admit() but is still ignored
  // here.
  if (stays && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

NavigationVerdict judge_navigation(const AppOrigin& origin, std::string_view address) {
  if (origin.contains(address)) return NavigationVerdict::stay;
  if (address.starts_with("https://")) return NavigationVerdict::open_in_browser;
  return NavigationVerdict::cancel;
}

NavigationPolicy::NavigationPolicy(WebKitWebView* view, AppOrigin origin,
                                   std::shared_ptr<platform::Launcher> launcher)
    : view_(view), origin_(std::move(origin)), launcher_(std::move(launcher)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
}

// The view is held without a reference, so it must still exist here; afterwards its signal can no
// longer reach the dead object.
NavigationPolicy::~NavigationPolicy() { g_signal_handlers_disconnect_by_data(view_, this); }

bool NavigationPolicy::admit(std::string_view address) {
  const auto log = util::get_logger(kLogTarget);
  switch (judge_navigation(origin_, address)) {
    case NavigationVerdict::stay: return true;
    case NavigationVerdict::open_in_browser:
      if (auto opened = launcher_->open_url(address); !opened) {
        log->warn("could not open a link in the browser: {}", opened.error());
      }
      return false;
    case NavigationVerdict::cancel:
      log->info("cancelled a navigation to a {} address", scheme_of(address));
      return false;
  }
  return false;
}

}  // namespace quillory::shell
