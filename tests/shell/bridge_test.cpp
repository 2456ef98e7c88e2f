// The page's calls through the window's bridge: own commands over the real
// dispatcher and set-up, job events from other threads, the sender check,
// and the shell operations the permission table refuses or lets through.
#include "shell/bridge.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "shell/bridge_fixture.hpp"
#include "shell/gtk_testing.hpp"

namespace quillory::shell::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

std::string settled_call(std::string_view name, std::string_view args) {
  return fmt::format("return await settle(__QUILLORY_BRIDGE__.invoke('{}', {}))", name, args);
}

TEST_F(BridgeTest, OwnCommandsResolveOrRejectWithThePlainValue) {
  open();
  EXPECT_EQ(Json::parse(page(settled_call("app_info", "{}"))),
            Json::parse(R"({"ok":{"name":"Quillory","version":"0.9.13","os":"linux",)"
                        R"("arch":"x86_64"}})"));
  EXPECT_EQ(page(settled_call("list_jobs", "{}")), R"({"ok":[]})");

  const auto missing = Json::parse(
      page(settled_call("get_job", "{id: '6f1c1d7e-1c5e-4a8e-9a57-0c1d2e3f4a5b'}")))["rejected"];
  EXPECT_EQ(missing["kind"], "not_found");
  EXPECT_TRUE(missing["message"].is_string());
  EXPECT_EQ(missing.size(), 2u);

  // Failures outside a command body are texts, not Error objects.
  for (const auto& [name, args, names] :
       {std::tuple{"get_job", "{}", "id"}, std::tuple{"no_such_command", "{}", "no_such_command"},
        std::tuple{"App_info", "{}", "App_info"}}) {
    SCOPED_TRACE(name);
    const auto rejected = Json::parse(page(settled_call(name, args)))["rejected"];
    ASSERT_TRUE(rejected.is_string()) << rejected;
    EXPECT_NE(rejected.get<std::string>().find(names), std::string::npos) << rejected;
    EXPECT_EQ(rejected.get<std::string>().find("Error:"), std::string::npos) << rejected;
  }
}

TEST_F(BridgeTest, ParallelCallsEachGetExactlyOneOutcome) {
  open();
  EXPECT_EQ(page("const outcomes = new Array(50).fill(0);"
                 "await Promise.all(outcomes.map((_, i) => {"
                 "  const call = i % 2 ? __QUILLORY_BRIDGE__.invoke('list_jobs')"
                 "                     : __QUILLORY_BRIDGE__.invoke('get_job', {});"
                 "  return call.then(() => outcomes[i]++, () => outcomes[i]++);"
                 "}));"
                 // A stray second answer would come before this call's.
                 "await __QUILLORY_BRIDGE__.invoke('app_info');"
                 "return outcomes.join('')"),
            std::string(50, '1'));
}

TEST_F(BridgeTest, AListenerHearsTheStatusOfACreatedJob) {
  open();
  EXPECT_EQ(page("await listenTo('job-status-changed'); return 'listening'"), "listening");
  const auto created = Json::parse(page(settled_call(
      "create_job", R"({input: {source: 'https://vimeo.com/1', options: {ai_mode: 'local',
        format: 'long_form', style: 'tutorial', density: 'medium', own_video: false}}})")));
  ASSERT_TRUE(created.contains("ok")) << created;
  const std::string id = created["ok"]["id"];
  EXPECT_EQ(page_until("heard.length", "1"), "1");
  EXPECT_EQ(Json::parse(page("return JSON.stringify(heard[0])")),
            (Json{{"event", "job-status-changed"},
                  {"payload", {{"job_id", id}, {"status", "queued"}, {"error", nullptr}}}}));
}

TEST_F(BridgeTest, EventsFromAWorkerThreadArriveInOrderWithoutWaitingForThePage) {
  open();
  // Sent before the page listens: dropped. Had it been sent on, it would be
  // in the page before the page's next call returns.
  events_->progress({.job_id = "early", .progress = 0});
  drain_main_loop();
  ASSERT_EQ(page("await listenTo('job-progress'); return heard.length"), "0");

  // The main loop does not run while the thread sends, so a sink that
  // waited for the page would never let it finish.
  std::atomic<bool> sent = false;
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      events_->progress({.job_id = "j", .progress = i / 1000.0, .message = std::to_string(i)});
    }
    sent = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!sent && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(sent);
  worker.join();

  EXPECT_EQ(page_until("heard.length", "1000"), "1000");
  EXPECT_EQ(page("return heard.every((e, i) => e.event === 'job-progress' &&"
                 " e.payload.message === String(i) && e.payload.job_id === 'j')"),
            "true");
  page("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
       "return ''");  // the count drawn
  screenshot("bridge-after-events");
}

TEST_F(BridgeTest, OnlyTheAppsTopFrameIsAnswered) {
  open();
  // The config and the token are gone from the page once the bridge is in.
  EXPECT_EQ(page("return typeof window.__QUILLORY_BRIDGE_CONFIG__ + ' ' +"
                 " typeof window.__QUILLORY_BRIDGE_TOKEN__"),
            "undefined undefined");
  // The child frame of the same origin has its own bridge, which hears nothing back.
  ASSERT_TRUE(spin_until([&] {
    return page(
               "return typeof document.getElementById('frame').contentWindow"
               ".__QUILLORY_BRIDGE__") == "object";
  }));
  EXPECT_EQ(page("const child = document.getElementById('frame').contentWindow;"
                 "return await withLimit(settle(child.__QUILLORY_BRIDGE__.invoke('app_info')),"
                 " 1500)"),
            "no answer");
  EXPECT_EQ(page("const child = document.getElementById('frame').contentWindow;"
                 "return await withLimit(settle(child.__QUILLORY_BRIDGE__"
                 ".operation('event.listen', {event: 'x'})), 1500)"),
            "no answer");
  // A message straight to the handler without the token: no answer either.
  EXPECT_EQ(page("return await withLimit(settle(window.webkit.messageHandlers.quillory"
                 ".postMessage({kind: 'ipc', name: 'app_info', args: {}})), 1500)"),
            "no answer");
  // The top frame still is.
  EXPECT_NE(page(settled_call("app_info", "{}")).find("Quillory"), std::string::npos);
}

TEST_F(BridgeTest, OperationsOffTheTableAreRefusedAndChangeNothing) {
  MainWindow& window = open();
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  for (const std::string op : {"window.close", "window.set_size", "process.exit"}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(page("return await settle(__QUILLORY_BRIDGE__.operation('" + op +
                   "', {width: 400, height: 300}))"),
              (Json{{"rejected", "Command " + op + " not allowed by ACL"}}.dump()));
  }
  // A change the bridge let through would be on the main loop by now.
  drain_main_loop();
  EXPECT_FALSE(window.closed());
  int now_width = 0, now_height = 0;
  gtk_window_get_size(window.gtk_window(), &now_width, &now_height);
  EXPECT_EQ(std::pair(now_width, now_height), std::pair(width, height));

  EXPECT_EQ(page("return await settle(__QUILLORY_BRIDGE__.operation('window.title'))"),
            R"({"rejected":"Operation window.title is not available here"})");
  EXPECT_EQ(restarts_, 0);
  EXPECT_EQ(page("return await settle(__QUILLORY_BRIDGE__.operation('process.restart'))"),
            R"({"ok":null})");
  EXPECT_EQ(restarts_, 1);
}

TEST_F(BridgeTest, ThePageEmitsToItselfAndStopsHearingAfterUnlisten) {
  open();
  page("await listenTo('note'); return ''");
  EXPECT_EQ(page("await __QUILLORY_BRIDGE__.emit('note', {n: 1});"
                 "await __QUILLORY_BRIDGE__.operation('event.emit_to',"
                 " {target: 'main', event: 'note', payload: 2});"
                 "await __QUILLORY_BRIDGE__.operation('event.emit_to',"
                 " {target: 'other', event: 'note', payload: 3});"
                 "return 'sent'"),
            "sent");
  EXPECT_EQ(page_until("JSON.stringify(heard.map((e) => e.payload))", R"([{"n":1},2])"),
            R"([{"n":1},2])");
  page("await __QUILLORY_BRIDGE__.operation('event.unlisten', {event: 'note'}); return ''");
  // An event still heard would arrive before the marker sent after it.
  page("await listenTo('marker'); await __QUILLORY_BRIDGE__.emit('note', 4);"
       "await __QUILLORY_BRIDGE__.emit('marker', 5); return ''");
  EXPECT_EQ(page_until("JSON.stringify(heard.map((e) => e.payload))", "[{\"n\":1},2,5]"),
            "[{\"n\":1},2,5]");
  EXPECT_EQ(page("return await settle(__QUILLORY_BRIDGE__.operation('event.emit', {}))"),
            R"({"rejected":"event.emit needs an event name"})");
}

TEST_F(BridgeTest, LinksOffTheAppAreCancelledAndHttpsOnesOpenInTheBrowser) {
  MainWindow& window = open();
  const auto click = [&](const std::string& id) {
    page("document.getElementById('" + id + "').click(); return ''");
    pause_loop(500ms);
  };
  click("https");
  click("http");
  click("window");
  click("window-http");
  // A link opened after the last one shows that one was decided on.
  click("https");
  EXPECT_TRUE(spin_until([&] { return launcher_->opened.size() >= 3; }));
  EXPECT_EQ(launcher_->opened, (std::vector<std::string>{"https://example.com/article?id=1",
                                                         "https://example.com/new",
                                                         "https://example.com/article?id=1"}));
  EXPECT_STREQ(webkit_web_view_get_uri(window.web_view()), "quillory://localhost/");
  EXPECT_EQ(page("return document.getElementById('state').textContent"), "probe ready");
}

}  // namespace
}  // namespace quillory::shell::testing
