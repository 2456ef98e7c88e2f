// What the in-process window tests share: the GTK main loop run until a
// condition holds, and a call into the page's main world.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quillory::shell::testing {

// Runs the main loop until `done` holds; false after `limit`.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

// Runs every main-loop source that is ready now (work other threads have
// marshalled onto the loop included), without waiting for more.
inline void drain_main_loop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// Runs `body` as an async function in the page and gives its value as
// text, "error: …" when it threw, or "no answer" after the limit.
inline std::string call_page(WebKitWebView* view, const std::string& body) {
  struct Answer {
    bool done = false;
    std::string text;
  };
  auto answer = std::make_shared<Answer>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Answer>> held(static_cast<std::shared_ptr<Answer>*>(data));
        Answer& a = **held;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          char* text = jsc_value_to_string(value);
          a.text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          a.text = std::string("error: ") + error->message;
          g_error_free(error);
        }
        a.done = true;
      },
      new std::shared_ptr<Answer>(answer));
  if (!spin_until([&] { return answer->done; })) return "no answer";
  return answer->text;
}

}  // namespace quillory::shell::testing
