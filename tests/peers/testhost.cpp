/*
 * Answers a browser's page loads, commands, shell operations, assets, event stream and test
 * controls over one loopback HTTP server, with all handlers working on a shared State. A request
 * passes admitted() first and then the routes, of which the catch-all page route comes last. One
 * mutex guards the open streams, the call and operation logs, the scripted failures and the held
 * commands, and one condition variable wakes both idle streams and held calls. broadcast() only
 * queues a line on each stream; the stream's own server thread writes it out.
 */
#include "testhost.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "db/articles.hpp"
#include "db/scheduled.hpp"
#include "ipc/dispatcher.hpp"
#include "jobs/queue.hpp"
#include "shell/context/app_request.hpp"
#include "shell/context/asset_request.hpp"
#include "shell/context/embedded_assets.hpp"
#include "shell/context/permissions.hpp"
#include "support/article_check.hpp"
#include "testhost_platform.hpp"
#include "util/uuid.hpp"

namespace quillory::peers {

using Json = nlohmann::json;

namespace {

// Each of the 24 bytes becomes two hex digits, high half first, so the token has 48 characters;
// byte 0xa7 gives "a7".
std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes for the token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

// The sizes must match first, because CRYPTO_memcmp reads token.size() bytes from both sides. An
// absent header or parameter arrives as an empty string and fails there.
bool same_secret(std::string_view given, std::string_view token) {
  return given.size() == token.size() &&
         CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void send(httplib::Response& res, int status, std::string body,
          const char* type = "application/json") {
  res.status = status;
  res.set_content(std::move(body), type);
}

}  // namespace

// Owned jointly by the TestHost and its server thread, which is why handlers can capture a plain
// this. setup, token and port are fixed before the thread starts and are read without the mutex.
struct TestHost::State {
  // One open event stream: lines waiting to be written. Nested rather than
  // file-local: State is not, and gcc refuses (-Wsubobject-linkage) a member
  // of a file-local type once the file is compiled inside a unity source.
  struct Stream {
    std::deque<std::string> pending;
  };

  TestHostSetup setup;
  std::string token = random_token();
  int port = 0;
  httplib::Server server;
  std::thread thread;

  mutable std::mutex mutex;
  // Signals three things: a queued event line, a released command and the stop. Waiters differ in
  // what they wait for, so it needs notify_all; notify_one could wake only a thread whose
  // condition is still false.
  std::condition_variable wake;
  bool stopping = false;
  std::vector<std::shared_ptr<Stream>> streams;
  std::vector<std::string> calls;
  std::vector<std::string> operations;                       // allowed shell operations, in order
  // Holds one failure per command: a second one scripted before the call replaces the first.
  std::map<std::string, std::string, std::less<>> failures;  // command -> error value JSON
  std::set<std::string, std::less<>> held;                   // commands whose calls wait

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Host, Origin and the token, before any route runs.
  bool admitted(const httplib::Request& req) const {
    if (req.get_header_value("Host") != "127.0.0.1:" + std::to_string(port)) return false;
    // A missing Origin passes, because browsers leave it out of ordinary page navigation.
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    const auto& path = req.path;
    const auto below = [&](std::string_view prefix) { return path.starts_with(prefix); };
    if (below("/ipc/") || below("/op/") || below("/test/")) {
      return same_secret(req.get_header_value("X-Quillory-Token"), token);
    }
    if (path == "/events" || below("/asset/")) {
      return same_secret(req.get_param_value("token"), token);
    }
    return true;
  }

  void broadcast(std::string_view event, std::string_view payload_json) {
    // The payload is parsed so that it nests as a value: event "a" with payload {"n":1} becomes
    // data: {"event":"a","payload":{"n":1}}. dump() escapes line breaks inside strings, which
    // keeps the event on one line; a blank line would end it early. Payload text that is not JSON
    // throws here, before the mutex is taken.
    const auto line =
        "data: " + Json{{"event", event}, {"payload", Json::parse(payload_json)}}.dump() + "\n\n";
    std::lock_guard lock(mutex);
    for (const auto& stream : streams) stream->pending.push_back(line);
    wake.notify_all();
  }

  // Records the call, waits while the command is held, and takes its scripted failure.
  std::optional<std::string> take_failure(std::string_view command) {
    std::unique_lock lock(mutex);
    // Recorded before the wait, so a test can see a held call in /test/calls before releasing it.
    calls.emplace_back(command);
    // The wait gives up the mutex, so other requests, the release among them, go on meanwhile.
    // Failures are looked up afterwards, so one scripted during the hold still applies.
    wake.wait(lock, [&] { return stopping || !held.contains(command); });
    const auto found = failures.find(command);
    if (found == failures.end()) return std::nullopt;
    auto error = std::move(found->second);
    failures.erase(found);
    return error;
  }

  void command(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    // A scripted failure answers in place of the dispatcher, so the command itself does not run.
    if (auto failure = take_failure(name)) return send(res, 422, std::move(*failure));
    const auto outcome = ipc::invoke_blocking(*setup.dispatcher, name,
                                              req.body.empty() ? "{}" : req.body, setup.env);
    std::fprintf(stderr, "testhost: ipc %s %s\n", name.c_str(), outcome.ok ? "ok" : "refused");
    send(res, outcome.ok ? 200 : 422, outcome.json);
  }

  void operation(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const auto allowed =
        setup.permissions->check_operation(name, "main", shell::CallerOrigin::embedded_front_end);
    std::fprintf(stderr, "testhost: op %s %s\n", name.c_str(), allowed ? "ok" : "refused");
    if (!allowed) return send(res, 422, Json(allowed.error().message()).dump());
    {
      // The lock ends with this block because broadcast() below takes the same mutex, which is not
      // recursive.
      std::lock_guard lock(mutex);
      operations.push_back(name);
    }
    if (name == "event.emit") {
      // With exceptions off, malformed text gives a discarded value that is no object, so it ends
      // in the 422 below.
      const auto body = Json::parse(req.body, nullptr, false);
      if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
        return send(res, 422, Json("event.emit needs an event name").dump());
      }
      // A missing payload is sent as null. The request then goes on to the extension, which may
      // still supply the answer.
      broadcast(body["event"].get<std::string>(), body.value("payload", Json()).dump());
    }
    if (setup.extension) {
      const auto emit = [this](std::string_view event, const std::string& payload) {
        broadcast(event, payload);
      };
      if (auto answer = setup.extension->operation(name, req.body, emit)) {
        return send(res, answer->status, std::move(answer->json));
      }
    }
    // An allowed operation that the extension does not answer counts as done, with a null result.
    send(res, 200, "null");
  }

  void events(httplib::Response& res) {
    auto stream = std::make_shared<Stream>();
    {
      std::lock_guard lock(mutex);
      // Registered before the response starts, so events sent from here on are queued even if the
      // first write comes later.
      streams.push_back(stream);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          std::unique_lock lock(mutex);
          // Returns at once when lines are pending, otherwise after at most half a second, so an
          // idle stream still writes regularly.
          wake.wait_for(lock, std::chrono::milliseconds(500),
                        [&] { return stopping || !stream->pending.empty(); });
          // Returning false ends the response. This is tested before the queue, so lines still
          // pending at the stop are dropped.
          if (stopping) return false;
          // A comment line keeps idle streams alive and finds closed ones.
          std::string out = stream->pending.empty() ? ": idle\n\n" : "";
          while (!stream->pending.empty()) {
            out += stream->pending.front();
            stream->pending.pop_front();
          }
          // The write can block on a slow browser; holding the mutex through it would stall
          // broadcast() and the other handlers.
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, stream](bool) {
          // Runs when the response is over, however it ended, so that broadcast() stops queueing
          // lines nobody will read.
          std::lock_guard lock(mutex);
          std::erase(streams, stream);
        });
  }

  // Moves a pending local post to `run_at` straight in its table, past the
  // commands' one-minute rule, so a test sees the scheduler send it soon.
  void post_due(httplib::Response& res, const std::string& id, std::int64_t run_at) {
    const auto& pool = setup.env.state->queue->db();
    const auto post = db::fetch_scheduled_post(pool, id);
    if (!post) return send(res, 404, Json(post.error().text()).dump());
    // Asks for a change from pending to pending, so only the due time moves, and passes the
    // fetched message back to keep it. The fetch and this update are separate steps: a post that
    // left pending in between gives false and the 409 below.
    const auto moved = db::set_scheduled_post_status_if(pool, id, "pending", "pending",
                                                        std::nullopt, post->message, run_at);
    if (!moved) return send(res, 500, Json(moved.error().text()).dump());
    if (!*moved) return send(res, 409, Json("the post is no longer pending").dump());
    send(res, 200, "null");
  }

  // Stores a job's article with the title, language and document given, as
  // the write stage would, so a page test can show an article in any
  // language without running a job in it.
  void store_article(httplib::Response& res, const Json& body) {
    // jobId must be present, as test_control() has checked; indexing a const object by a missing
    // key is undefined. Other missing fields become empty text or 0 words.
    const auto stored = db::store_generated_article(
        setup.env.state->queue->db(), body["jobId"].get<std::string>(), body.value("title", ""),
        body.value("language", ""), body.value("docJson", ""), body.value("words", 0), "test");
    if (!stored) return send(res, 500, Json(stored.error().text()).dump());
    send(res, 200, "null");
  }

  inline static const std::set<std::string, std::less<>> drag_types = {"over", "leave", "drop"};

  // Tries the host's own controls first, then the platform's, then the extension's. A known path
  // whose body lacks the needed fields is not refused on the spot but falls through the same
  // chain, to the 404 if nobody takes it.
  void test_control(const httplib::Request& req, httplib::Response& res) {
    const auto body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (req.path == "/test/calls") {
      std::lock_guard lock(mutex);
      return send(res, 200, Json(calls).dump());
    }
    if (req.path == "/test/operations") {
      std::lock_guard lock(mutex);
      return send(res, 200, Json(operations).dump());
    }
    if (req.path == "/test/emit" && body.is_object() && body.contains("event")) {
      broadcast(body["event"].get<std::string>(), body.value("payload", Json()).dump());
      return send(res, 200, "null");
    }
    const bool names_command =
        body.is_object() && body.contains("command") && body["command"].is_string();
    if (req.path == "/test/fail" && names_command && body.contains("error")) {
      std::lock_guard lock(mutex);
      // Kept as JSON text, quotes included, since command() sends it unchanged as the 422 body.
      failures[body["command"].get<std::string>()] = body["error"].dump();
      return send(res, 200, "null");
    }
    if ((req.path == "/test/hold" || req.path == "/test/release") && names_command) {
      {
        std::lock_guard lock(mutex);
        const auto command = body["command"].get<std::string>();
        if (req.path == "/test/hold") {
          held.insert(command);
        } else {
          held.erase(command);
        }
      }
      // Held calls look at the set again only when woken, so a release without this would leave
      // them waiting.
      wake.notify_all();
      return send(res, 200, "null");
    }
    // The UUID test matters because jobId becomes a folder name under data_dir; text such as
    // "../x" must not get that far.
    if (req.path == "/test/article-faults" && body.is_object() &&
        util::is_uuid(body.value("jobId", ""))) {
      const auto job_dir = setup.data_dir / "projects" / body["jobId"].get<std::string>();
      return send(res, 200, Json(quillory::testing::job_article_faults(job_dir)).dump());
    }
    if (req.path == "/test/store-article" && body.is_object() &&
        util::is_uuid(body.value("jobId", ""))) {
      return store_article(res, body);
    }
    // A missing member reads as null and fails its type test, so post_due() gets a real string and
    // integer.
    if (req.path == "/test/post-due" && body.is_object() && body.value("id", Json()).is_string() &&
        body.value("runAt", Json()).is_number_integer()) {
      return post_due(res, body["id"].get<std::string>(), body["runAt"].get<std::int64_t>());
    }
    if (req.path == "/test/drag" && body.is_object() &&
        drag_types.contains(body.value("type", ""))) {
      // Type "drop" is sent as event "drag-drop"; without paths or position the payload has an
      // empty list and null.
      broadcast("drag-" + body["type"].get<std::string>(),
                Json{{"paths", body.value("paths", Json::array())},
                     {"position", body.value("position", Json())}}
                    .dump());
      return send(res, 200, "null");
    }
    if (setup.platform) {
      if (auto answer = setup.platform->control(req.method, req.path, body)) {
        return send(res, 200, std::move(*answer));
      }
    }
    if (setup.extension) {
      if (auto answer = setup.extension->test_control(req.path, req.body)) {
        return send(res, answer->status, std::move(answer->json));
      }
    }
    send(res, 404, Json("unknown test control").dump());
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    const auto answer =
        shell::serve_app_request(shell::embedded_front_end(), setup.policy, req.target);
    if (!answer) return send(res, 404, answer.error().message(), "text/plain");
    for (const auto& [name, value] : answer->headers) res.set_header(name, value);
    res.status = answer->status;
    res.set_content(answer->body, answer->content_type);
  }

  void routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (admitted(req)) return httplib::Server::HandlerResponse::Unhandled;
      std::fprintf(stderr, "testhost: refused %s %s\n", req.method.c_str(), req.path.c_str());
      send(res, 403, "forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    server.Post(R"(/ipc/([^/]+))", [this](const auto& req, auto& res) { command(req, res); });
    server.Post(R"(/op/([^/]+))", [this](const auto& req, auto& res) { operation(req, res); });
    server.Get("/events", [this](const auto&, auto& res) { events(res); });
    server.Get(R"(/asset(/.*))", [this](const httplib::Request& req, httplib::Response& res) {
      // Works on the raw target, where percent escapes are still in place: "/asset/a%20b?token=t"
      // is cut to "/a%20b". Without a "?" the whole rest is used.
      const auto target = std::string_view(req.target).substr(std::string_view("/asset").size());
      const auto answer =
          shell::serve_asset_request(target.substr(0, target.find('?')), setup.data_dir);
      res.status = answer.status;
      res.set_content(answer.body, answer.content_type);
    });
    server.Get(R"(/test/.*)", [this](const auto& req, auto& res) { test_control(req, res); });
    server.Post(R"(/test/.*)", [this](const auto& req, auto& res) { test_control(req, res); });
    // Must stay last: httplib takes the first matching pattern, and this one would swallow
    // /events, /asset/ and the GET controls.
    server.Get(R"(/.*)", [this](const auto& req, auto& res) { page(req, res); });
  }
};

TestHost::TestHost(TestHostSetup setup) : state_(std::make_shared<State>()) {
  state_->setup = std::move(setup);
  state_->routes();
  // Event streams and held calls each keep a thread.
  state_->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Binding here rather than on the thread makes port() valid once the constructor returns and
  // lets a failure reach the caller, with no thread started yet.
  state_->port = state_->server.bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) throw std::runtime_error("the test host cannot bind 127.0.0.1");
  state_->thread = std::thread([state = state_] { state->server.listen_after_bind(); });
}

// The order matters: held calls and streams must see stopping and wake up first, since the server
// waits for its worker threads before listening ends and join() can return.
TestHost::~TestHost() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  state_->server.stop();
  state_->thread.join();
}

int TestHost::port() const { return state_->port; }
std::string TestHost::origin() const { return state_->origin(); }
const std::string& TestHost::token() const { return state_->token; }

void TestHost::broadcast(std::string_view event, std::string_view payload_json) {
  state_->broadcast(event, payload_json);
}

// Returns a copy made under the mutex, because server threads may be appending to the list.
std::vector<std::string> TestHost::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

}  // namespace quillory::peers
