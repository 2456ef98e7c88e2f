// The router against loopback chat servers, a scripted local client and a fake clock.
#include "ai/router.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ai/provider_keys.hpp"
#include "peers/openai_fake.hpp"
#include "peers/silent_server.hpp"
#include "util/log.hpp"

namespace quillory::ai {
namespace router_test {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::OpenAiFake;

// Drives whole calls through the router and checks what was sent, how long it waited, what was
// counted and what the caller was told. RouterFixture joins in-memory settings and keys, a
// scripted local client and a usage table to one router, which is built on first use and then kept
// for the rest of the test. Settings and keys can therefore change between calls, while the client
// environment has to be set before the first one. Server replies are queued before the call that
// uses them. Waits before a retry go to the fake clock and are read back from its list of sleeps,
// but the HTTP silence and total limits run in real time.
struct FakeSettings final : AiSettingsSource {
  // Starts as a successful read that finds nothing stored; a test can put an error here to make
  // the read fail.
  std::expected<std::optional<std::string>, AppError> value = std::optional<std::string>();
  std::optional<std::string> hints;  // "ai_key_hints"
  int reads = 0;
  std::expected<std::optional<std::string>, AppError> read_ai_setting() override {
    // Counts reads of the provider settings only, so a count of 0 says nothing about the key hints
    // below.
    ++reads;
    return value;
  }
  std::expected<std::optional<std::string>, AppError> read_key_hints_setting() override {
    return hints;
  }
};

// Keeps keys in memory. While failure is set, get fails even for a key that is present; set and
// remove take no notice of it.
struct FakeKeys final : KeyStore {
  // The transparent comparison lets find take a string_view without building a string first.
  std::map<std::string, StoredKey, std::less<>> keys;
  std::optional<std::string> failure;
  int gets = 0;
  std::expected<std::optional<StoredKey>, std::string> get(std::string_view id) override {
    // Counted before the failure check, so a lookup that fails still shows that the store was
    // asked.
    ++gets;
    if (failure) return std::unexpected(*failure);
    auto it = keys.find(id);
    return it == keys.end() ? std::nullopt : std::optional<StoredKey>(it->second);
  }
  std::expected<void, std::string> set(std::string_view id, std::string_view key,
                                       std::string_view address) override {
    keys[std::string(id)] = {std::string(key), std::string(address)};
    return {};
  }
  std::expected<void, std::string> remove(std::string_view id) override {
    keys.erase(std::string(id));
    return {};
  }
};

// Stands in for the local client: answers from a script, records requests.
struct ScriptedClient final : ModelClient {
  // Used from the front, one for each call; once empty, calls succeed with a fixed reply of one
  // input and one output token.
  std::deque<std::expected<ChatReply, AiError>> replies;
  std::vector<ChatRequest> seen;
  // Runs after the request is recorded and before the reply is picked, so a test can change
  // something while the call is under way.
  std::function<void()> on_call;
  std::vector<std::string> notices;  // told to the caller during each call
  std::string model() const override { return "local"; }
  bool is_cloud() const override { return false; }
  ClientCapabilities capabilities() const override { return {}; }
  std::expected<ChatReply, AiError> complete(const ChatRequest& request, const DeltaFn&,
                                             const util::CancelToken&,
                                             const NoticeFn& on_notice = {}) override {
    // Recorded first, so seen also counts calls that end in an error.
    seen.push_back(request);
    for (const std::string& notice : notices)
      if (on_notice) on_notice(notice);
    if (on_call) on_call();
    if (replies.empty()) return ChatReply{"local reply", "stop", {1, 1, 0, 0}};
    // Copied out before the pop, which destroys the element at the front.
    auto next = replies.front();
    replies.pop_front();
    return next;
  }
  std::expected<std::vector<std::string>, AiError> list_models() override {
    return std::vector<std::string>{};
  }
};

// Answers every request with a short stream and records where it would
// have gone; nothing is dialled.
struct RecordingHttp final : net::HttpClient {
  // The list is shared with the test, because the client itself is created inside the router and
  // the test never holds it.
  explicit RecordingHttp(std::shared_ptr<std::vector<std::string>> urls) : urls(std::move(urls)) {}
  std::expected<net::HttpResponse, net::HttpError> send(
      const net::HttpRequest& request, const util::CancelToken&,
      const net::HttpCallbacks& callbacks) override {
    urls->push_back(request.url);
    net::HttpResponse response{.status = 200, .headers = {}, .body = {}};
    // The answer travels through the chunk callback as stream events, which is why the body above
    // stays empty.
    if (callbacks.on_chunk)
      callbacks.on_chunk(OpenAiFake::content_event("ok") + OpenAiFake::done_event());
    return response;
  }
  std::shared_ptr<std::vector<std::string>> urls;
};

// Gives real HTTP clients a silence limit of 5 s and hides the machine's environment variables
// from them, so a developer's own settings cannot change a result.
ClientEnv test_env() {
  return {.make_http =
              [] {
                net::HttpLimits limits;
                limits.silence = 5s;
                return net::new_http_client(limits);
              },
          .env = [](const char*) { return std::optional<std::string>(); }};
}

ProviderConfig compatible(std::string id, std::string base) {
  // The fields are initialised in this order, so the name reads base before base_url moves it
  // away. Swapping the two would build the name from a moved-from string.
  return {.id = std::move(id),
          .kind = ProviderKind::open_ai_compatible,
          .name = "Server " + base,
          .base_url = std::move(base),
          .model = "m",
          .vision = true,
          .requires_key = false};
}

ChatRequest text_request(bool light = false) {
  ChatRequest request;
  request.messages = {{Role::user, {TextPart{"hi"}}}};
  request.max_tokens = 20;
  request.light = light;
  return request;
}

// Members are destroyed in reverse order, so the router goes before the clock it was given; keep
// built last. The fakes are shared pointers, which lets a test alter or inspect them while the
// router uses them.
struct RouterFixture {
  util::FakeClock clock;
  std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
  std::shared_ptr<FakeKeys> keys = std::make_shared<FakeKeys>();
  std::shared_ptr<ScriptedClient> local = std::make_shared<ScriptedClient>();
  std::shared_ptr<UsageTable> usage = std::make_shared<UsageTable>();
  ClientEnv env = test_env();
  std::unique_ptr<AiRouter> built;

  // Writes the list in its stored text form, so the router has to parse it as it would real
  // settings. Calling it again between sends replaces the whole list and the default id.
  void providers(std::vector<ProviderConfig> list, std::optional<std::string> default_id = {}) {
    settings->value = serialize_ai_settings({std::move(list), std::move(default_id)});
  }
  AiRouter& router() {
    // Built once: later calls reuse the same router with its cached clients and its limits on
    // requests at once, which several tests rely on.
    if (!built)
      built = std::make_unique<AiRouter>(RouterDeps{settings, keys, local, usage, env}, clock);
    return *built;
  }
  std::expected<ChatReply, AiError> send(const records::Routing& routing, records::AiMode mode,
                                         RouteStep step = RouteStep::write,
                                         ChatRequest request = text_request()) {
    // The two empty arguments are the reply-text callback and the cancel token. Tests that need a
    // token or want to hear the notices call router_complete themselves.
    return router().router_complete(routing, mode, step, std::move(request), {}, {});
  }
};

TEST(Router, NoRoutingEntryGoesLocalWithoutReadingSettings) {
  RouterFixture f;
  // An error here would surface in the reply if the settings were consulted on the way to the
  // local client.
  f.settings->value = std::unexpected(AppError::internal("must not be read"));
  // The routing has entries, but none for the write step, and that is enough to go local. The
  // second call reaches the same client by naming it, even in cloud mode.
  auto reply = f.send({{"transcribe", "cloud"}, {"outline", "cloud"}}, records::AiMode::local);
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "local reply");
  ASSERT_TRUE(f.send({{"write", "local"}}, records::AiMode::cloud));
  EXPECT_EQ(f.settings->reads, 0);
  EXPECT_EQ(f.local->seen.size(), 2u);
  // Two calls with the default reply of one input and one output token add up to 2 and 2 in a
  // single record.
  EXPECT_EQ(f.usage->records(),
            (std::vector<UsageRecord>{{"local", "write", false, 2, {2, 2, 0, 0}}}));
}

// The route "cloud" means the default provider, and any other name here is looked up as a provider
// id. A default id that is not in the list falls back to the first provider.
TEST(Router, ProviderChoice) {
  OpenAiFake first, second;
  RouterFixture f;
  first.reply_text({"first"});
  second.reply_text({"second"});
  // Queued behind "first" on the same server and used only by the third call, which names p1
  // although p2 is the default by then.
  first.reply_text({"first again"});
  f.providers({compatible("p1", first.base_url()), compatible("p2", second.base_url())}, "gone");
  EXPECT_EQ(f.send({{"write", "cloud"}}, records::AiMode::cloud)->text,
            "first");  // dangling default
  // The router is already built, so this also shows that a changed list takes effect on the next
  // call.
  f.providers({compatible("p1", first.base_url()), compatible("p2", second.base_url())}, "p2");
  EXPECT_EQ(f.send({{"write", "cloud"}}, records::AiMode::cloud)->text, "second");
  EXPECT_EQ(f.send({{"write", "p1"}}, records::AiMode::cloud)->text, "first again");

  const AiError none = AiError::other(std::string(kNoProviderSentence));
  EXPECT_EQ(f.send({{"write", "P1"}}, records::AiMode::cloud).error(), none);  // ids match exactly
  f.providers({}, "p1");
  EXPECT_EQ(f.send({{"write", "cloud"}}, records::AiMode::cloud).error(), none);
  // Settings that cannot be parsed count as having no provider, while a read that fails passes its
  // own error on to the caller.
  f.settings->value = std::optional<std::string>("{not json");
  EXPECT_EQ(f.send({{"write", "p1"}}, records::AiMode::cloud).error(), none);
  f.settings->value = std::unexpected(AppError::internal("disk I/O error"));
  EXPECT_EQ(f.send({{"write", "cloud"}}, records::AiMode::cloud).error(),
            AiError::other("internal error: disk I/O error"));
}

TEST(Router, LocalModePrivacyTable) {
  RouterFixture f;
  auto urls = std::make_shared<std::vector<std::string>>();
  // Has to come before the first send, because the router receives the environment when it is
  // built.
  f.env.make_http = [urls] { return std::make_unique<RecordingHttp>(urls); };
  // Only the real host decides. Capitals do not matter for this computer's name, a host name that
  // merely begins with 127. is not a loopback address, and whatever stands before an @ is user
  // information, so the host is what follows it.
  f.providers({compatible("lan", "http://192.168.1.20:8080/v1"),
               compatible("loud", "http://LOCALHOST:8080/v1"),
               compatible("trick", "http://127.attacker.example/v1"),
               compatible("userinfo", "http://127.0.0.1@evil.example/v1")});
  struct Case {
    const char* provider;
    bool sent;
  };
  const Case cases[] = {{"lan", false}, {"loud", true}, {"trick", false}, {"userinfo", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    // Emptied for each row, so the checks below see only what this row sent.
    urls->clear();
    auto reply = f.send({{"write", c.provider}}, records::AiMode::local);
    if (c.sent) {
      ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
      // The path is added to the base address and the host keeps its capitals.
      EXPECT_EQ(*urls, std::vector<std::string>{"http://LOCALHOST:8080/v1/chat/completions"});
    } else {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error().kind(), AiError::Kind::privacy);
      // The refusal alone would not show that nothing left; the empty list does.
      EXPECT_TRUE(urls->empty());
    }
  }
}

TEST(Router, HybridModeKeepsPicturesOnThisComputer) {
  OpenAiFake cloud;
  RouterFixture f;
  ProviderConfig provider{.id = "oa",
                          .kind = ProviderKind::open_ai,  // always a cloud client
                          .name = "OpenAI",
                          .base_url = cloud.base_url(),
                          .model = "gpt-4o",
                          .vision = true,
                          .requires_key = true};
  f.providers({provider});
  // Only the key is given, so its saved address is empty, and it is still used for this provider.
  f.keys->keys["oa"] = {"sk-test-1234"};
  cloud.reply_text({"described"});
  ChatRequest request = text_request();
  // The second message is only a picture and disappears altogether; the first keeps its text.
  request.messages = {{Role::user, {TextPart{"caption this"}, ImagePart{"AAAA"}}},
                      {Role::user, {ImagePart{"BBBB"}}}};
  // The request is passed as a copy, so it still has its pictures for the second call.
  auto reply = f.send({{"write", "oa"}}, records::AiMode::hybrid, RouteStep::write, request);
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  json body = cloud.chat_bodies().at(0);
  // What is left is sent as a plain string rather than as a list of parts.
  EXPECT_EQ(body["messages"], json::parse(R"([{"content":"caption this","role":"user"}])"));

  auto frames = f.send({{"describe_frames", "oa"}}, records::AiMode::hybrid,
                       RouteStep::describe_frames, request);
  ASSERT_FALSE(frames);
  EXPECT_EQ(frames.error().kind(), AiError::Kind::privacy);
  // Still the one request from before: the frames were refused before anything was sent.
  EXPECT_EQ(cloud.chat_requests().size(), 1u);
}

// Keeps only the router's own warnings, so lines logged by other parts cannot upset an exact
// comparison.
std::vector<std::string> router_warnings(const util::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines()) {
    if (line.target == "quillory_lib::ai::router" && line.level == spdlog::level::warn)
      out.push_back(line.message);
  }
  return out;
}

TEST(Router, RetriesWaitTwoThenFourSecondsAndGiveUpAfterThree) {
  OpenAiFake server;
  RouterFixture f;
  f.providers({compatible("p1", server.base_url())});
  // One reply more than will be used: a fourth attempt would find an answer and show up in the
  // request count.
  for (int i = 0; i < 4; ++i) server.reply_error(503, "busy", "server_error");
  util::LogCapture capture;
  auto reply = f.send({{"write", "p1"}}, records::AiMode::cloud);
  EXPECT_EQ(reply.error(), AiError::provider("HTTP 503: busy"));
  EXPECT_EQ(server.chat_requests().size(), 3u);
  EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{2s, 4s}));
  EXPECT_EQ(router_warnings(capture),
            (std::vector<std::string>{
                "p1 failed (the provider had an error: HTTP 503: busy); retry 1 in 2s",
                "p1 failed (the provider had an error: HTTP 503: busy); retry 2 in 4s"}));
  // Failed attempts leave no usage record, not even an empty one.
  EXPECT_TRUE(f.usage->records().empty());
}

TEST(Router, RetryAfterIsWaitedAndOnlyTheSuccessIsCounted) {
  OpenAiFake server;
  RouterFixture f;
  f.providers({compatible("p1", server.base_url())});
  // The server's own waits replace the usual 2 s and 4 s. A wait of 60 s is still accepted, and
  // one of 0 retries at once: it is logged as a retry but never reaches the clock.
  server.reply_error(429, "slow down", "rate_limit_error", {{"Retry-After", "60"}});
  server.reply_error(429, "slow down", "rate_limit_error", {{"Retry-After", "0"}});
  server.reply_text({"done"}, "stop", peers::OpenAiUsage{10, 5, 4});
  util::LogCapture capture;
  auto reply =
      f.send({{"write", "p1"}}, records::AiMode::cloud, RouteStep::write, text_request(true));
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{60s}));
  EXPECT_EQ(router_warnings(capture),
            (std::vector<std::string>{"p1 failed (rate limited); retry 1 in 60s",
                                      "p1 failed (rate limited); retry 2 in 0ns"}));
  // Three requests were made but the count is 1, with the tokens of the reply that succeeded. The
  // light flag comes from the request.
  EXPECT_EQ(f.usage->records(),
            (std::vector<UsageRecord>{{"p1", "write", true, 1, {10, 5, 4, 0}}}));
}

// A provider that asks for more than a minute is not asked again: the call
// ends at once, saying when to try again.
TEST(Router, ARetryAfterPastAMinuteEndsTheCallWithWhenToTryAgain) {
  OpenAiFake server;
  RouterFixture f;
  f.providers({compatible("p1", server.base_url())});
  // 3600 seconds appear in the sentence as 1 hour, and no retry or sleep takes place.
  server.reply_error(429, "slow down", "rate_limit_error", {{"Retry-After", "3600"}});
  auto reply = f.send({{"write", "p1"}}, records::AiMode::cloud);
  ASSERT_FALSE(reply);
  EXPECT_EQ(ai_error_user_message(reply.error()),
            "The AI provider is rate-limiting requests and asks to wait 1 hour. Try again in 1 "
            "hour, or choose another provider under AI Models.");
  EXPECT_EQ(server.chat_requests().size(), 1u);
  EXPECT_TRUE(f.clock.sleeps().empty());
}

// The provider's runner takes half as many requests at once after a 429;
// once its Retry-After has passed, successes raise it back step by step.
TEST(Router, ARateLimitWithRetryAfterLowersTheRequestsAtOnce) {
  OpenAiFake server;
  RouterFixture f;
  ProviderConfig provider = compatible("p1", server.base_url());
  provider.parallel_calls = 8;
  f.providers({provider});
  server.reply_error(429, "slow down", "rate_limit_error", {{"Retry-After", "30"}});
  server.reply_text({"done"});
  ASSERT_TRUE(f.send({{"write", "p1"}}, records::AiMode::cloud));
  // Half of the configured 8. The success that followed the 30 s wait has not raised it yet.
  EXPECT_EQ(f.router().runner_limit("p1"), 4u);
  // This answers from the provider's configured number, so it stays at 8 while the runner is held
  // to 4.
  EXPECT_EQ(f.router().most_at_once({{"write", "p1"}}, RouteStep::write), 8u);
  EXPECT_EQ(f.clock.sleeps(), (std::vector<std::chrono::nanoseconds>{30s}));
  for (int i = 0; i < 4; ++i) {
    // Time has to pass on the fake clock between successes for the limit to climb; four spaced
    // calls bring it from 4 back to 8.
    f.clock.advance(11s);
    server.reply_text({"done"});
    ASSERT_TRUE(f.send({{"write", "p1"}}, records::AiMode::cloud));
  }
  EXPECT_EQ(f.router().runner_limit("p1"), 8u);
}

TEST(Router, FinalErrorsAreNotRetried) {
  OpenAiFake server;
  RouterFixture f;
  f.providers({compatible("p1", server.base_url())});
  // A refused key and a rejected request become different error kinds, each after a single
  // attempt, hence two requests for two calls and no sleeps.
  server.reply_error(401, "Incorrect API key provided", "invalid_request_error");
  server.reply_error(400, "no such model", "invalid_request_error");
  EXPECT_EQ(f.send({{"write", "p1"}}, records::AiMode::cloud).error(),
            AiError::auth("Incorrect API key provided"));
  EXPECT_EQ(f.send({{"write", "p1"}}, records::AiMode::cloud).error(),
            AiError::rejected("no such model"));
  EXPECT_EQ(server.chat_requests().size(), 2u);
  EXPECT_TRUE(f.clock.sleeps().empty());
}

// What the local model tells of its own wait, and the router of its waits
// before a retry, reach the caller in order.
TEST(Router, TheClientsNoticesReachTheCaller) {
  RouterFixture f;
  f.local->notices = {"The local AI model is still working on this request (30 s so far)."};
  // from_local marks the error as coming from the local model, and the retry notice names that
  // model instead of the AI provider. Only this one reply is queued, so the second attempt gets
  // the default success.
  f.local->replies.push_back(std::unexpected(
      AiError::stalled("no reply data arrived within the time limit").from_local()));
  std::vector<std::string> heard;
  auto reply =
      f.router().router_complete({}, records::AiMode::local, RouteStep::write, text_request(), {},
                                 {}, [&](const std::string& n) { heard.push_back(n); });
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  // The client's notice comes once for each attempt, with the router's own between them.
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "The local AI model is still working on this request (30 s so far).",
                       "The local AI model stopped answering. Trying again in 2 s (retry 1 of 1).",
                       "The local AI model is still working on this request (30 s so far)."}));
}

TEST(Router, CancelDuringTheWaitStops) {
  RouterFixture f;
  std::atomic<bool> stop{false};
  // A refused connection is normally tried once more, so without the cancel a second request would
  // reach the client.
  f.local->replies.push_back(std::unexpected(AiError::unreachable("connection refused")));
  // The flag is set while the first attempt is still running, so the router meets it on its way to
  // the retry. The caller then gets "cancelled" rather than the connection error.
  f.local->on_call = [&] { stop = true; };
  auto reply = f.router().router_complete({}, records::AiMode::local, RouteStep::write,
                                          text_request(), {}, util::CancelToken::from(stop));
  EXPECT_EQ(reply.error(), AiError::other("cancelled"));
  EXPECT_EQ(f.local->seen.size(), 1u);
}

// A provider that refuses the connection, rate-limits every request,
// accepts and never answers, sends its headers and then stalls, or drips
// its reply past the deadline is reported as exactly that, with the limits
// shortened through the client's limits; a refusal and a silence are tried
// once more, a reply past the deadline not at all; each wait before a retry
// is told to the caller first. A reply that comes late but within the limit
// is a reply.
TEST(Router, ProvidersThatFailSayWhyAndEveryWaitIsTold) {
  OpenAiFake server;
  peers::SilentServer silent;
  int closed_port = 0;
  {
    // Exists only to obtain a port number. It is destroyed at the end of this block, so nothing
    // listens there when the refused case connects.
    peers::PeerServer gone;
    closed_port = gone.port();
  }
  auto stalled = [] {
    peers::Reply reply = OpenAiFake::stream({OpenAiFake::content_event("a")});
    // Stalls before the first event, so the client gets the headers and no reply data.
    reply.stall_after = 0;
    return reply;
  };
  auto dripping = [] {
    // 100 pieces sent 100 ms apart take about 10 s. Each gap is shorter than the 300 ms silence
    // limit set below, so only the 1 s total limit can end the reply.
    std::vector<std::string> pieces(100, OpenAiFake::content_event("a"));
    return peers::Reply::stream(pieces, "text/event-stream", 100ms);
  };
  struct Case {
    std::string name;
    std::string base;
    std::function<void()> script;
    std::string sentence;
    std::vector<std::string> notices;
    size_t requests;  // reaching the server (none for a refused connection)
  };
  const std::string port = std::to_string(closed_port);
  // The attempts differ by failure: a refused connection is retried once after 1 s, a silence once
  // after 2 s, and a rate limit twice after the wait the server asks for. A reply that passes the
  // total limit is not retried, so its list of notices is empty.
  const std::vector<Case> cases = {
      {"refused",
       "http://127.0.0.1:" + port + "/v1",
       [] {},
       "The AI server at 127.0.0.1:" + port + " is not answering. Is it running?",
       {"The AI server at 127.0.0.1:" + port +
        " is not answering. Trying again in 1 s (retry 1 "
        "of 1)."},
       0},
      {"429 every time",
       server.base_url(),
       [&] {
         // Three replies for the first attempt and its two retries.
         for (int i = 0; i < 3; ++i)
           server.reply_error(429, "slow down", "rate_limit_error", {{"Retry-After", "7"}});
       },
       "The AI provider is rate-limiting requests. Try again in a moment.",
       {"The AI provider is rate-limiting requests. Trying again in 7 s (retry 1 of 2).",
        "The AI provider is rate-limiting requests. Trying again in 7 s (retry 2 of 2)."},
       3},
      {"headers, then silence",
       server.base_url(),
       [&] {
         // Two replies, since a silence is retried once.
         for (int i = 0; i < 2; ++i) server.reply(stalled());
       },
       "The AI provider stopped answering.",
       {"The AI provider stopped answering. Trying again in 2 s (retry 1 of 1)."},
       2},
      {"connected, never a byte",
       silent.base_url() + "/v1",
       [] {},
       "The AI provider stopped answering.",
       {"The AI provider stopped answering. Trying again in 2 s (retry 1 of 1)."},
       0},
      {"a byte now and then, past the deadline",
       server.base_url(),
       [&] { server.reply(dripping()); },
       "The AI provider took too long to answer, so the request was stopped. Try again later, or "
       "choose a faster model under AI Models.",
       {},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new router and clock for every row, so no cached client, lowered limit or earlier sleep
    // carries over.
    RouterFixture f;
    f.env.make_http = [] { return net::new_http_client({.silence = 300ms, .total = 1s}); };
    f.providers({compatible("p1", c.base)});
    // The server is shared between rows, so each row compares against the count before it began.
    const size_t before = server.chat_requests().size();
    // Queued only when the row's turn comes; otherwise an earlier row on the same server could use
    // up these replies.
    c.script();
    std::vector<std::string> notices;
    auto reply = f.router().router_complete(
        {{"write", "p1"}}, records::AiMode::cloud, RouteStep::write, text_request(), {}, {},
        [&](const std::string& notice) { notices.push_back(notice); });
    ASSERT_FALSE(reply);
    EXPECT_EQ(ai_error_user_message(reply.error()), c.sentence);
    EXPECT_EQ(notices, c.notices);
    // As many sleeps as notices: no wait goes untold and no notice comes without a wait.
    EXPECT_EQ(f.clock.sleeps().size(), c.notices.size());
    // The refused and silent rows use other addresses, where this server has nothing to count.
    if (c.base == server.base_url()) {
      EXPECT_EQ(server.chat_requests().size() - before, c.requests);
    }
  }

  RouterFixture f;
  // Pauses of 300 ms would trip the limit used in the table above but stay well under 2 s, so the
  // slow reply comes through whole and without a retry.
  f.env.make_http = [] { return net::new_http_client({.silence = 2s}); };
  f.providers({compatible("p1", server.base_url())});
  server.reply(peers::Reply::stream(
      {OpenAiFake::content_event("late "), OpenAiFake::content_event("but whole"),
       OpenAiFake::finish_event("stop"), OpenAiFake::done_event()},
      "text/event-stream", 300ms));
  std::vector<std::string> notices;
  auto late = f.router().router_complete(
      {{"write", "p1"}}, records::AiMode::cloud, RouteStep::write, text_request(), {}, {},
      [&](const std::string& notice) { notices.push_back(notice); });
  ASSERT_TRUE(late) << fmt_ai_error(late.error());
  EXPECT_EQ(late->text, "late but whole");
  EXPECT_TRUE(notices.empty());
}

TEST(Router, ClientCacheFollowsTheFingerprint) {
  RouterFixture f;
  ProviderConfig provider{.id = "oa",
                          .kind = ProviderKind::open_ai,
                          .name = "OpenAI",
                          .base_url = std::nullopt,
                          .model = "gpt-4o",
                          .vision = false,
                          .requires_key = true};
  f.keys->keys["oa"] = {"sk-first-key-9999"};
  // The results are kept to the end of the test. While a holds its client, a newly built one
  // cannot land at the same address, so comparing pointers is a sound test of identity.
  auto a = f.router().get_or_build_client(provider);
  auto b = f.router().get_or_build_client(provider);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(), b->get());

  f.keys->keys["oa"] = {"sk-other-key-9999"};  // same masked hint
  auto c = f.router().get_or_build_client(provider);
  ASSERT_TRUE(c);
  EXPECT_NE(c->get(), a->get());

  // The key stays the same here; the changed model alone calls for a new client.
  provider.model = "gpt-4.1";
  auto d = f.router().get_or_build_client(provider);
  ASSERT_TRUE(d);
  EXPECT_NE(d->get(), c->get());

  // The store is asked even when a matching client is cached, so its failure reaches the caller
  // instead of being hidden by the cache.
  f.keys->failure = "The credential store is locked.";
  EXPECT_EQ(f.router().get_or_build_client(provider).error(),
            AiError::other("The credential store is locked."));
  f.keys->failure.reset();
  // The failed lookup did not discard the cached client: once the store answers again, the same
  // one comes back.
  EXPECT_EQ(f.router().get_or_build_client(provider)->get(), d->get());

  // Once the key is deleted, the cached client built with it is no longer handed out.
  f.keys->keys.erase("oa");
  EXPECT_EQ(f.router().get_or_build_client(provider).error(),
            AiError::other("Add an API key for OpenAI under AI Models."));

  // A key saved for another address is not this provider's.
  f.keys->keys["oa"] = {"sk-elsewhere-0001", "open_ai https://gw.example.com:443/v1"};
  EXPECT_EQ(f.router().get_or_build_client(provider).error(),
            AiError::other("Add an API key for OpenAI under AI Models."));
  // The address is worked out from the provider itself, so it matches and the key is accepted.
  f.keys->keys["oa"] = {"sk-here-0001", provider_key_address(provider)};
  EXPECT_TRUE(f.router().get_or_build_client(provider).has_value());
}

// A provider that needs no key: without a saved one (no hint) the store is
// never asked, and a store that cannot answer counts as no key; one that
// has a key saved still gets it, and the store's failure only when a key
// is needed.
TEST(Router, AProviderThatNeedsNoKeyAsksTheStoreOnlyForASavedKey) {
  RouterFixture f;
  ProviderConfig open = compatible("srv", "https://models.example/v1");
  // Set from the start, so any lookup would fail; the client is built because none is made.
  f.keys->failure = "could not open the system credential store: no bus";
  auto built = f.router().get_or_build_client(open);
  ASSERT_TRUE(built) << built.error().text();
  EXPECT_EQ(f.keys->gets, 0);

  // A hint under the provider's id says that a key was saved, which is what sends the router to
  // the store. The store still fails, yet a client is built without a key.
  f.settings->hints = R"({"srv":"••••"})";
  ASSERT_TRUE(f.router().get_or_build_client(open));
  EXPECT_EQ(f.keys->gets, 1);

  // The store now answers with a key saved for this very address, so the optional key is used.
  f.keys->failure.reset();
  f.keys->keys["srv"] = {"sk-optional-1234", provider_key_address(open)};
  auto keyed = f.router().get_or_build_client(open);
  ASSERT_TRUE(keyed);
  EXPECT_NE(keyed->get(), built->get());  // a new fingerprint: the key goes with it

  ProviderConfig needs = open;
  // The same provider and the same failure, but with a key required the store's own message
  // becomes the error.
  needs.requires_key = true;
  f.keys->failure = "could not open the system credential store: no bus";
  EXPECT_EQ(f.router().get_or_build_client(needs).error(),
            AiError::other("could not open the system credential store: no bus"));
}

}  // namespace router_test
}  // namespace quillory::ai
