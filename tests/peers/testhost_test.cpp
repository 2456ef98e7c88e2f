#include "testhost.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ipc/command_pool.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/context/app_config.hpp"
#include "shell/context/permissions.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "testhost_app.hpp"

namespace quillory::peers {
namespace {

// What the event stream has sent once its first event arrived. The stream
// registers when its request arrives, so `emit` runs until it is heard.
std::string first_event(const TestHost& host, const std::function<void()>& emit) {
  // Only the reader thread writes this, and it is read after the join. While both threads run,
  // they share nothing but the atomic flag.
  std::string received;
  std::atomic<bool> heard{false};
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", host.port());
    stream.Get("/events?token=" + host.token(), [&](const char* data, std::size_t size) {
      received.append(data, size);
      // Searches all the text so far rather than the newest chunk, so a marker split as "da" and
      // "ta:" is still found.
      heard = received.find("data:") != std::string::npos;
      // Returning false makes httplib cancel the endless GET, which is what lets the reader thread
      // finish.
      return !heard;
    });
  });
  const auto until = std::chrono::steady_clock::now() + quillory::testing::kWaitLimit;
  while (!heard && std::chrono::steady_clock::now() < until) {
    // An event may be emitted several times before one is heard, so callers search the result for
    // their event instead of comparing the whole text.
    emit();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  reader.join();
  return received;
}

// Member order matters here. The host keeps pointers to the dispatcher and the permission table,
// so both are declared before it and destroyed after it, as are the pool and the folder. The
// client comes last because it needs the port of a host that already exists.
class TestHostTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  ipc::CommandPool pool{2};
  ipc::Dispatcher dispatcher{ipc::command_table(), pool};
  shell::PermissionTable permissions = shell::PermissionTable::for_main_window();
  TestHost host{
      {.dispatcher = &dispatcher,
       .env = {},
       .data_dir = dir.path(),
       .policy = shell::make_app_config(shell::BuildKind::release).content_security_policy,
       .permissions = &permissions}};
  httplib::Client client{"127.0.0.1", host.port()};

  httplib::Headers with_token(httplib::Headers headers = {}) {
    headers.emplace("X-Quillory-Token", host.token());
    return headers;
  }
  // No reply at all becomes -1, which equals no HTTP status, so a broken connection fails the
  // comparison instead of crashing on an empty result.
  int status(const httplib::Result& result) { return result ? result->status : -1; }
};

TEST_F(TestHostTest, RefusesAMissingOrWrongTokenAForeignOriginOrHost) {
  EXPECT_EQ(status(client.Post("/ipc/app_info", "{}", "application/json")), 403);
  EXPECT_EQ(
      status(client.Post("/ipc/app_info", {{"X-Quillory-Token", "x"}}, "{}", "application/json")),
      403);
  // The token is right in this request and the next, so the 403 can only come from the foreign
  // Origin or Host header.
  EXPECT_EQ(status(client.Post("/ipc/app_info", with_token({{"Origin", "http://evil.test"}}), "{}",
                               "application/json")),
            403);
  EXPECT_EQ(status(client.Post("/ipc/app_info", with_token({{"Host", "evil.test"}}), "{}",
                               "application/json")),
            403);
  // The stream and asset routes are GETs that carry their token in the query: here it is absent,
  // then wrong.
  EXPECT_EQ(status(client.Get("/events")), 403);
  EXPECT_EQ(status(client.Get("/asset/etc/passwd?token=wrong")), 403);
  // The counterpart to the refusals: the same command with the token and the host's own origin
  // passes, so the 403s above are not a host that refuses everything.
  EXPECT_EQ(status(client.Post("/ipc/app_info", with_token({{"Origin", host.origin()}}), "{}",
                               "application/json")),
            200);
}

TEST_F(TestHostTest, CallsOverHttpGiveTheOutcomesOfTheDispatcherByteForByte) {
  struct Call {
    std::string name, args;
  };
  // Covers a known command, an unknown name, a command with an argument, and arguments that are
  // cut-off JSON. The expected result is not written down: it is whatever the dispatcher answers
  // in process.
  for (const auto& [name, args] : {Call{"app_info", "{}"}, Call{"no_such_command", "{}"},
                                   Call{"get_job", R"({"id":"x"})"}, Call{"get_setting", "[1"}}) {
    SCOPED_TRACE(name);
    const auto in_process = ipc::invoke_blocking(dispatcher, name, args, {});
    const auto over_http = client.Post("/ipc/" + name, with_token(), args, "application/json");
    ASSERT_TRUE(over_http);
    EXPECT_EQ(over_http->status, in_process.ok ? 200 : 422);
    EXPECT_EQ(over_http->body, in_process.json);
  }
  // Eight calls were made but four are listed, in order: the in-process ones bypass the host.
  // Calls with an unknown name or unreadable arguments are recorded too.
  EXPECT_EQ(host.calls(),
            (std::vector<std::string>{"app_info", "no_such_command", "get_job", "get_setting"}));
}

TEST_F(TestHostTest, OperationsPassThePermissionTableAndAFailureCanBeScripted) {
  EXPECT_EQ(status(client.Post("/op/event.listen", with_token(), R"({"event":"job-progress"})",
                               "application/json")),
            200);
  // The token is valid, so this gets past the 403 check and is turned down by the permission
  // table, as a 422 with a JSON string for a body.
  const auto refused = client.Post("/op/shell.execute", with_token(), "{}", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(refused->body, R"("Command shell.execute not allowed by ACL")");
  const auto operations = client.Get("/test/operations", with_token());
  ASSERT_TRUE(operations);
  // The refused operation is not in the list; only the permitted one was recorded.
  EXPECT_EQ(operations->body, R"(["event.listen"])");

  const auto error = R"({"kind":"internal","message":"disk full"})";
  ASSERT_EQ(status(client.Post("/test/fail", with_token(),
                               std::string(R"({"command":"app_info","error":)") + error + "}",
                               "application/json")),
            200);
  const auto failed = client.Post("/ipc/app_info", with_token(), "{}", "application/json");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(failed->body, error);
  // A scripted failure is used up by one call, so the same command now succeeds again.
  EXPECT_EQ(status(client.Post("/ipc/app_info", with_token(), "{}", "application/json")), 200);
}

TEST_F(TestHostTest, AHeldCallGoesOnWhenTheHostStops) {
  // Held by pointer so that the test can destroy the host while a request is still inside it.
  auto scoped = std::make_unique<TestHost>(TestHostSetup{
      .dispatcher = &dispatcher, .data_dir = dir.path(), .permissions = &permissions});
  httplib::Client to_scoped("127.0.0.1", scoped->port());
  ASSERT_EQ(status(to_scoped.Post("/test/hold", {{"X-Quillory-Token", scoped->token()}},
                                  R"({"command":"app_info"})", "application/json")),
            200);
  // Runs on its own thread because the held request blocks. Waiting below until the host has
  // recorded the call also ensures that this thread has finished reading `scoped` before it is
  // reset.
  std::thread caller([&] {
    to_scoped.Post("/ipc/app_info", {{"X-Quillory-Token", scoped->token()}}, "{}",
                   "application/json");
  });
  while (scoped->calls().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  scoped.reset();  // returns only once the held call has ended
  caller.join();
}

TEST_F(TestHostTest, PagesCarryTheirPolicyAndRouteDataIsPlainText) {
  const auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("'self'"), std::string::npos);
  // Route data has a query string after its file name, which must not keep the file from being
  // found.
  const auto data = client.Get("/history/index.txt?_rsc=1");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->get_header_value("Content-Type"), "text/plain");
  EXPECT_FALSE(data->has_header("Content-Security-Policy"));
}

TEST_F(TestHostTest, EmittedEventsReachTheStream) {
  const auto received = first_event(host, [&] {
    client.Post("/op/event.emit", with_token(),
                R"({"event":"drag-drop","payload":{"paths":["/v.mp4"]}})", "application/json");
  });
  EXPECT_NE(received.find(R"(data: {"event":"drag-drop","payload":{"paths":["/v.mp4"]}})"),
            std::string::npos);
}

// The program's own set-up behind the host: commands see its state and the
// job events go down the stream by their desktop names.
TEST(TestHostServicesTest, CommandsRunOnTheSetUpAndJobEventsReachTheStream) {
  testing::TempDir dir;
  auto app = open_test_host_services(dir.path() / "data", std::nullopt, "http://127.0.0.1:9");
  ASSERT_EQ(app.state->data_dir, dir.path() / "data");
  ASSERT_TRUE(app.state->queue && app.state->keys && app.state->router && app.state->models &&
              app.state->target_secrets && app.state->probe_cache && app.state->disks);
  ipc::CommandPool pool{2};
  const ipc::Dispatcher dispatcher{ipc::command_table(), pool};
  const auto permissions = shell::PermissionTable::for_main_window();
  TestHost host(
      {.dispatcher = &dispatcher,
       .env = {.state = app.state},
       .data_dir = dir.path() / "data",
       .policy = shell::make_app_config(shell::BuildKind::release).content_security_policy,
       .permissions = &permissions});
  // From here on job events go to this host, which the stream check below depends on.
  app.events->attach(&host);
  httplib::Client client("127.0.0.1", host.port());
  const auto jobs =
      client.Post("/ipc/list_jobs", {{"X-Quillory-Token", host.token()}}, "{}", "application/json");
  ASSERT_TRUE(jobs);
  EXPECT_EQ(jobs->status, 200);
  EXPECT_EQ(jobs->body, "[]");

  // Raised on the event sink directly, not through a request, so this shows the path from the
  // program's services to the stream.
  const auto received = first_event(host, [&] {
    app.events->status_changed({.job_id = "j1", .status = records::JobStatus::failed});
  });
  // The host is declared after `app` and so destroyed first; detaching keeps the event sink from
  // holding a pointer to a host that is gone.
  app.events->attach(nullptr);
  EXPECT_NE(
      received.find(
          R"(data: {"event":"job-status-changed","payload":{"error":null,"job_id":"j1","status":"failed"}})"),
      std::string::npos)
      << received;
}

}  // namespace
}  // namespace quillory::peers
