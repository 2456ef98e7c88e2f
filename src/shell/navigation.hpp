// The window's navigation policy: the view only ever shows the app's own
// pages. A navigation of the view or a new window to any address off the
// app's origin is cancelled; an https address is then handed to the
// launcher (the user's browser), any other is only cancelled, and the log
// names its scheme (never the address, which may carry a secret).
//
// Main thread only; the object watches the view until it goes.
#pragma once

#include <memory>
#include <string_view>

#include "shell/app_origin.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace quillory::platform {
class Launcher;
}

namespace quillory::shell {

// What becomes of a navigation to `address`.
enum class NavigationVerdict { stay, open_in_browser, cancel };
NavigationVerdict judge_navigation(const AppOrigin& origin, std::string_view address);

class NavigationPolicy {
 public:
  // Requires: `launcher` not null.
  NavigationPolicy(WebKitWebView* view, AppOrigin origin,
                   std::shared_ptr<platform::Launcher> launcher);
  ~NavigationPolicy();
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // True when the view may go on to `address`; otherwise the address has
  // been handed on or logged. For the view's policy handler.
  bool admit(std::string_view address);

 private:
  WebKitWebView* view_;
  const AppOrigin origin_;
  std::shared_ptr<platform::Launcher> launcher_;
};

}  // namespace quillory::shell
