// The local-server manager against the stand-in servers of tests/peers.
#include "sidecar/server.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "net/http.hpp"
#include "platform/instance_lock.hpp"
#include "sidecar/spawned.hpp"
#include "sidecar/standins.hpp"
#include "sidecar/strays.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "util/clock.hpp"
#include "util/fsio.hpp"
#include "util/log.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ai::ServerKind;
using quillory::testing::read_file;
using quillory::testing::TempDir;
using quillory::testing::write_file;

using testing::children;
using testing::kStandins;
using testing::StandinPrograms;
using testing::StepClock;

class LocalServersTest : public ::testing::Test {
 protected:
  LocalServersTest() { write_file(model_, "not a scenario"); }

  LocalServers& servers(ServerLimits limits = {}) {
    servers_ = std::make_unique<LocalServers>(dir_ / "data", lock_, programs_, clock_, limits);
    return *servers_;
  }
  // A model file holding a stand-in scenario.
  fs::path scenario(const std::string& name, const std::string& json) {
    write_file(dir_ / name, json);
    return dir_ / name;
  }
  static ai::ServerSpec llama(const fs::path& model, std::string context = "4096") {
    return {ServerKind::llama_server,
            {"-m", model.string(), "-c", context, "-ngl", "999", "-np", "1", "--no-webui"},
            "/health",
            ai::ServerKey::fresh};
  }
  static ai::ServerSpec whisper(const fs::path& model) {
    return {
        ServerKind::whisper_server, {"-m", model.string(), "-t", "4"}, "/", ai::ServerKey::none};
  }
  std::optional<int> get_status(const std::string& url, const std::string& bearer = {}) {
    net::HttpRequest request{.url = url};
    if (!bearer.empty()) request.headers.push_back({"Authorization", "Bearer " + bearer});
    if (url.ends_with("completions")) {
      request.method = "POST";
      request.body = R"({"messages":[{"role":"user","content":"hi"}]})";
    }
    auto reply = http_->send(request, {});
    if (!reply) return std::nullopt;
    return reply->status;
  }

  // True once `next` has ended or the clock has moved on from `since`: a
  // start that waits for a lease to end polls on the clock.
  template <class T>
  bool waited_or_ended(std::future<T>& next, std::chrono::steady_clock::time_point since) {
    return quillory::testing::eventually([&] {
      return clock_.steady_now() > since || next.wait_for(0s) == std::future_status::ready;
    });
  }

  TempDir dir_;
  fs::path model_ = dir_ / "model.gguf";
  platform::InstanceLock lock_ = platform::InstanceLock::acquire(dir_ / "data").value();
  StandinPrograms programs_;
  StepClock clock_;
  std::unique_ptr<net::HttpClient> http_ = net::new_http_client({.connect = 15s, .silence = 60s});
  std::unique_ptr<LocalServers> servers_;
};

TEST_F(LocalServersTest, SameArgumentsShareOneProcessOtherArgumentsReplaceIt) {
  LocalServers& s = servers();
  auto first = s.ensure_server(llama(model_));
  ASSERT_TRUE(first) << first.error();
  auto second = s.ensure_server(llama(model_));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(first->address(), second->address());
  EXPECT_TRUE(first->address().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(first->address().find_first_not_of("0123456789", 17), std::string::npos);
  ASSERT_EQ(children().size(), 1u);
  pid_t old_pid = children()[0];

  // The key protects the server, and never shows on its command line.
  ASSERT_TRUE(first->api_key());
  EXPECT_EQ(first->api_key()->size(), 36u);
  EXPECT_EQ(get_status(first->address() + "/v1/chat/completions"), 401);
  EXPECT_EQ(get_status(first->address() + "/v1/chat/completions", *first->api_key()), 200);
  std::string cmdline = read_file(fmt::format("/proc/{}/cmdline", old_pid));
  EXPECT_EQ(cmdline.find(*first->api_key()), std::string::npos);
  EXPECT_NE(cmdline.find(std::string("--host") + '\0' + "127.0.0.1" + '\0' + "--port"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "servers" / "llama-server.key"));
  EXPECT_TRUE(fs::exists(dir_ / "data" / "servers" / "llama-server.pid"));

  first->release();
  second->release();
  auto other = s.ensure_server(llama(model_, "8192"));
  ASSERT_TRUE(other) << other.error();
  ASSERT_EQ(children().size(), 1u);
  EXPECT_NE(children()[0], old_pid);
  EXPECT_NE(other->api_key(), first->api_key());
  EXPECT_EQ(get_status(other->address() + "/health"), 200);

  // Each start appends to the same log.
  std::string log = read_file(dir_ / "data" / "logs" / "llama-server.log");
  EXPECT_NE(log.find("listening"), log.rfind("listening"));
}

TEST_F(LocalServersTest, ConcurrentRequestsStartOneServer) {
  // The server takes a while to load: the second caller waits for the
  // first one's start and then finds the server running.
  fs::path slow = scenario("slow-start.json", R"({"ready_after_ms":200})");
  LocalServers& s = servers();
  auto a = std::async(std::launch::async, [&] { return s.ensure_server(whisper(slow)); });
  auto b = std::async(std::launch::async, [&] { return s.ensure_server(whisper(slow)); });
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->address(), rb->address());
  EXPECT_EQ(ra->api_key(), std::nullopt);
  EXPECT_EQ(children().size(), 1u);
  EXPECT_EQ(get_status(ra->address() + "/"), 200);
}

TEST_F(LocalServersTest, StartFailuresAndTheRestartRule) {
  // Health polls move the test clock on; a long window keeps a slow machine's
  // extra polls from ending it early.
  LocalServers& s = servers({.restart_window = 3600s});
  fs::path crash = scenario("crash.json", R"({"exit_code":1,"log_lines":5})");
  for (int i = 0; i < 3; ++i) {
    // The server's own lines reach the program's log, not the sentence.
    util::LogCapture logs;
    auto failed = s.ensure_server(llama(crash));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "llama-server exited during startup (exit code: 1). Its log is "
              "logs/llama-server.log in the data folder.");
    const util::LogLine tail{"quillory_lib::sidecar::server", spdlog::level::warn,
                             "llama-server exited during startup: line 3 | line 4 | line 5"};
    EXPECT_EQ(std::ranges::count(logs.lines(), tail), 1);
  }
  EXPECT_TRUE(children().empty());
  auto refused = s.ensure_server(llama(model_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "llama-server keeps stopping right after it starts. Check the log in the Quillory "
            "data folder.");
  EXPECT_TRUE(children().empty());
  // The speech server has its own count.
  EXPECT_TRUE(s.ensure_server(whisper(model_)));

  clock_.advance(3600s);
  auto again = s.ensure_server(llama(model_));
  EXPECT_TRUE(again) << again.error();
}

// Only a start that ran counts: neither a model switch nor a program that
// was missing, so a program put in place right after works at once.
TEST_F(LocalServersTest, ModelSwitchesAndMissingProgramsDoNotCount) {
  LocalServers& s = servers();
  for (int i = 0; i < 5; ++i) {
    auto lease = s.ensure_server(llama(model_, std::to_string(1024 * (i + 1))));
    ASSERT_TRUE(lease) << i << ": " << lease.error();
  }
  programs_.missing = true;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.ensure_server(whisper(model_)).error(),
              "whisper-server is missing from this installation. Reinstall Quillory to repair it.");
  }
  programs_.missing = false;
  auto installed = s.ensure_server(whisper(model_));
  EXPECT_TRUE(installed) << installed.error();
}

TEST_F(LocalServersTest, NeverReadyIsEndedAfterTheLimit) {
  auto failed = servers().ensure_server(whisper(scenario("slow.json", R"({"never_ready":true})")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "whisper-server did not become ready within 180 seconds.");
  EXPECT_TRUE(children().empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "servers" / "whisper-server.pid"));
}

TEST_F(LocalServersTest, IdleServersStopUnlessLeased) {
  LocalServers& s = servers();
  util::LogCapture log;
  // The speech server starts last, so no health poll moves the clock after its start.
  auto language = s.ensure_server(llama(model_));
  auto speech = s.ensure_server(whisper(model_));
  ASSERT_TRUE(speech && language);
  std::string port = speech->address().substr(17);
  speech->release();

  clock_.advance(599s);
  s.stop_idle_servers(600s);
  EXPECT_EQ(children().size(), 2u);
  clock_.advance(1s);
  s.stop_idle_servers(600s);
  EXPECT_EQ(children().size(), 1u);  // the leased language server stays
  std::vector<util::LogLine> lines = log.lines();
  std::erase_if(lines, [](const util::LogLine& l) {
    return l.target != "quillory_lib::sidecar::server";  // the programs' probes log too
  });
  EXPECT_EQ(lines,
            (std::vector<util::LogLine>{{"quillory_lib::sidecar::server", spdlog::level::info,
                                         "stopped idle AI server on port " + port}}));
  clock_.advance(3600s);
  s.stop_idle_servers(600s);
  EXPECT_EQ(children().size(), 1u);
  language->release();  // eligible at once: its last lease began an hour ago
  s.stop_idle_servers(600s);
  EXPECT_TRUE(children().empty());
}

TEST_F(LocalServersTest, SupervisorStopsIdleServers) {
  LocalServers& s = servers();
  ASSERT_TRUE(s.ensure_server(whisper(model_)));  // released at once
  auto start = clock_.steady_now();
  std::jthread supervisor([&](std::stop_token stop) { s.run_server_supervisor(stop); });
  quillory::testing::eventually([] { return children().empty(); });
  // Seen at once or a few passes late, never before the idle time is up.
  auto stopped_after = clock_.steady_now() - start;
  supervisor.request_stop();
  supervisor.join();
  EXPECT_TRUE(children().empty());
  EXPECT_GE(stopped_after, 600s);
}

TEST_F(LocalServersTest, OtherArgumentsWaitForLeasesToEnd) {
  LocalServers& s = servers({.busy_wait = 3600s});  // far beyond the test's own pauses
  auto held = s.ensure_server(llama(model_));
  ASSERT_TRUE(held);
  const auto before = clock_.steady_now();
  auto next =
      std::async(std::launch::async, [&] { return s.ensure_server(llama(model_, "8192")); });
  // The clock moves once the second start polls for the lease to end: had
  // it not waited, it would have ended by then.
  ASSERT_TRUE(waited_or_ended(next, before));
  EXPECT_EQ(next.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(get_status(held->address() + "/v1/chat/completions", *held->api_key()), 200);
  held->release();
  auto replaced = next.get();
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(get_status(replaced->address() + "/health"), 200);
  EXPECT_EQ(children().size(), 1u);
}

TEST_F(LocalServersTest, BusyServerIsNotReplacedPastTheWait) {
  LocalServers& s = servers({.busy_wait = 5s});
  auto held = s.ensure_server(llama(model_));
  ASSERT_TRUE(held);
  auto refused = s.ensure_server(llama(model_, "8192"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "llama-server is busy with another request. Try again in a moment.");
  EXPECT_EQ(get_status(held->address() + "/health"), 200);
  // Not a failed start: the server comes up once the lease has ended.
  held->release();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.ensure_server(llama(model_, std::to_string(i))));
}

// The first failed start is counted when it happened, after the wait, so
// it still counts with the two that follow at once.
TEST_F(LocalServersTest, AStartAfterWaitingForLeasesCountsAtTheEndOfTheWait) {
  LocalServers& s = servers({.busy_wait = 7200s, .restart_window = 3600s});
  fs::path crash = scenario("crash.json", R"({"exit_code":1,"log_lines":1})");
  auto held = s.ensure_server(llama(model_));
  ASSERT_TRUE(held) << held.error();
  const auto before = clock_.steady_now();
  auto next = std::async(std::launch::async, [&] { return s.ensure_server(llama(crash)); });
  ASSERT_TRUE(waited_or_ended(next, before));
  ASSERT_EQ(next.wait_for(0s), std::future_status::timeout);
  clock_.advance(4000s);  // the wait outlasts the restart window
  held->release();
  ASSERT_FALSE(next.get());
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(s.ensure_server(llama(crash)));
  auto refused = s.ensure_server(llama(model_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "llama-server keeps stopping right after it starts. Check the log in the Quillory "
            "data folder.");
}

TEST_F(LocalServersTest, ALogThatCannotBeOpenedFailsWithItsOwnText) {
  write_file(dir_ / "data" / "logs", "a file where the log folder belongs");
  auto failed = servers().ensure_server(whisper(model_));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Not a directory");
  EXPECT_TRUE(children().empty());
}

TEST_F(LocalServersTest, CancelEndsTheWait) {
  std::atomic<bool> cancel{false};
  auto started = std::async(std::launch::async, [&] {
    return servers().ensure_server(whisper(scenario("slow.json", R"({"never_ready":true})")),
                                   util::CancelToken::from(cancel));
  });
  // Cancelled while the started server is waited for.
  ASSERT_TRUE(quillory::testing::eventually([] { return children().size() == 1; }));
  cancel = true;
  ASSERT_EQ(started.wait_for(quillory::testing::kWaitLimit), std::future_status::ready);
  EXPECT_EQ(started.get().error(), "the request was cancelled");
  EXPECT_TRUE(children().empty());
}

TEST_F(LocalServersTest, StopAllLeavesNoChild) {
  LocalServers& s = servers();
  ASSERT_TRUE(s.ensure_server(whisper(model_)));
  auto held = s.ensure_server(llama(model_));
  ASSERT_TRUE(held);
  EXPECT_EQ(children().size(), 2u);
  s.stop_all_servers();
  EXPECT_TRUE(children().empty());
  EXPECT_FALSE(fs::exists(dir_ / "data" / "servers" / "llama-server.pid"));
  ASSERT_TRUE(s.ensure_server(whisper(model_)));
  servers_.reset();  // the destructor stops them too
  EXPECT_TRUE(children().empty());
}

TEST_F(LocalServersTest, OnlyRecordedLeftoversOfAnEarlierRunEnd) {
  // An earlier run that crashed left its server running and recorded; a
  // copy of the same program started by someone else runs beside it.
  write_file(model_, "");
  auto argv = [&](int port) {
    return std::vector<std::string>{(kStandins / "llama-server").string(),
                                    "-m",
                                    model_.string(),
                                    "--host",
                                    "127.0.0.1",
                                    "--port",
                                    std::to_string(port)};
  };
  testing::Child leftover(argv(0));
  testing::Child unrelated(argv(0));
  ASSERT_TRUE(leftover.wait_for_exec(kStandins / "llama-server"));
  ASSERT_TRUE(unrelated.wait_for_exec(kStandins / "llama-server"));
  ASSERT_TRUE(
      write_server_pid_file(dir_ / "data" / "servers" / "llama-server.pid", leftover.pid()));
  servers();
  EXPECT_EQ(leftover.ended_by(), SIGKILL);
  EXPECT_TRUE(unrelated.running());
}

TEST_F(LocalServersTest, SpeechStandInAnswersInference) {
  fs::path record = dir_ / "requests.jsonl";
  fs::path model =
      scenario("speech.json",
               fmt::format(R"({{"reply":"Hello there world","record":"{}"}})", record.string()));
  LocalServers& s = servers();
  auto lease = s.ensure_server(whisper(model));
  ASSERT_TRUE(lease) << lease.error();
  std::string wav(44 + 3 * 32000, '\0');
  net::HttpRequest request{.method = "POST", .url = lease->address() + "/inference"};
  request.multipart = {{"file", wav, "chunk.wav", "audio/wav"},
                       {"response_format", "verbose_json", "", ""},
                       {"temperature", "0.0", "", ""},
                       {"language", "auto", "", ""}};
  auto reply = http_->send(request, {});
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 200);
  auto body = nlohmann::json::parse(reply->body);
  EXPECT_EQ(body["language"], "english");
  EXPECT_EQ(body["duration"], 3.0);
  ASSERT_EQ(body["segments"].size(), 1u);
  EXPECT_EQ(body["segments"][0]["text"], " Hello there world");
  EXPECT_EQ(body["segments"][0]["end"], 2.0);
  EXPECT_EQ(body["segments"][0]["words"].size(), 3u);
  auto recorded = nlohmann::json::parse(read_file(record));
  EXPECT_EQ(recorded["path"], "/inference");
  EXPECT_EQ(recorded["fields"]["language"], "auto");
  EXPECT_EQ(recorded["fields"]["file"]["filename"], "chunk.wav");
  EXPECT_EQ(recorded["fields"]["file"]["bytes"], wav.size());

  lease->release();
  // A timed record: the line comes once the reply has ended, with its times
  // on the steady clock.
  fs::path timed = dir_ / "timed.jsonl";
  auto failing = s.ensure_server(whisper(scenario(
      "fail.json",
      fmt::format(R"({{"status":503,"reply_delay_ms":150,"record":"{}","record_times":true}})",
                  timed.string()))));
  ASSERT_TRUE(failing);
  request.url = failing->address() + "/inference";
  auto sent = std::chrono::steady_clock::now();
  auto refused = http_->send(request, {});
  const auto received = std::chrono::steady_clock::now();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_GE(received - sent, 150ms);
  auto ns = [](auto at) { return std::chrono::nanoseconds(at.time_since_epoch()).count(); };
  ASSERT_TRUE(quillory::testing::eventually([&] { return !read_file(timed).empty(); }));
  auto line = nlohmann::json::parse(read_file(timed));
  EXPECT_EQ(line["fields"]["file"]["bytes"], wav.size());
  EXPECT_GE(line["start_ns"].get<int64_t>(), ns(sent));
  EXPECT_GE(line["end_ns"].get<int64_t>() - line["start_ns"].get<int64_t>(), 150'000'000);
  EXPECT_LE(line["end_ns"].get<int64_t>(), ns(std::chrono::steady_clock::now()));
  EXPECT_FALSE(recorded.contains("start_ns"));
}

TEST(ServerHelpers, LogTailAndPort) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* tail;
  };
  for (auto c : std::to_array<Case>({{"", ""},
                                     {"one\n", "one"},
                                     {"a\r\nb\r\nc\nd\n", "b | c | d"},
                                     {"a\nb", "a | b"},
                                     {"a\n\nb\n", "a |  | b"},
                                     {"bad \xff\n", ""}})) {
    SCOPED_TRACE(c.text);
    write_file(dir / "x.log", c.text);
    EXPECT_EQ(read_log_tail(dir / "x.log"), c.tail);
  }
  EXPECT_EQ(read_log_tail(dir / "missing.log"), "");
  auto port = free_local_port();
  ASSERT_TRUE(port);
  EXPECT_GT(*port, 0);
}

}  // namespace
}  // namespace quillory::sidecar
