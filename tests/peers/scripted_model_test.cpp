// The scripted model server against the real OpenAI-style client, the real
// router and the real structured call, with real rendered templates.
#include "peers/scripted_model.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ai/config.hpp"
#include "ai/openai.hpp"
#include "ai/router.hpp"
#include "ai/usage.hpp"
#include "net/http.hpp"
#include "peers/review_scenario.hpp"
#include "peers/scripted_model_echo.hpp"
#include "pipeline/common/llm.hpp"
#include "prompts/render.hpp"
#include "support/ai_fakes.hpp"
#include "support/eventually.hpp"
#include "util/clock.hpp"
#include "writing/schema.hpp"

namespace quillory::peers {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using pipeline::StructuredStep;

// Fills the named template. On failure the non-fatal EXPECT records the error and an empty string
// comes back, so the test goes on but is still reported as failed.
std::string render(std::string_view name, const json& context) {
  auto prompt = prompts::render_prompt(name, context);
  EXPECT_TRUE(prompt) << prompt.error();
  return prompt.value_or("");
}

// One transcript line lies inside the window and one, at 9000 ms, before its start at 480000 ms.
// The echo's answer to this prompt therefore holds a single topic, which runs from 480000 to the
// window's end at 1020000.
std::string window_prompt() {
  return render("topics_window",
                {{"window_start_ms", 480000},
                 {"window_end_ms", 1020000},
                 {"chapters", json::array()},
                 {"transcript", "[480000] Setup takes five minutes\n[9000] Done"}});
}

std::string outline_prompt() {
  return render("outline", {{"content_type", "seo"},
                            {"duration_ms", 600000},
                            {"topics_json", "[]"},
                            {"given_keyword", ""},
                            {"article_language", "English"},
                            {"min_sections", 2},
                            {"max_sections", 3}});
}

// The echo builds its answer from the one section: the heading "Setup" becomes the question
// "Setup?" and the text becomes the answer. The extra braces around it make `sections` an array of
// one object; with one pair fewer it would be a plain object.
std::string faq_prompt() {
  return render("faq", {{"wanted", 2},
                        {"first_person", false},
                        {"existing", json::array()},
                        {"title", "T"},
                        {"summary", "S."},
                        {"intro", "I."},
                        {"conclusion", "C."},
                        {"sections", {{{"heading", "Setup"}, {"text", "It takes minutes."}}}}});
}

// Builds a request whose schema name picks the script queue on the server. The schema itself is an
// empty object and constrains nothing, so only the name matters to the tests that use this.
ai::ChatRequest schema_request(std::string name, std::string prompt) {
  ai::ChatRequest request;
  request.messages = {{ai::Role::user, {ai::TextPart{std::move(prompt)}}}};
  request.schema = ai::ChatSchema{std::move(name), std::make_shared<const json>(json::object())};
  request.max_tokens = 100;
  return request;
}

// One scripted server with the real router in front of it: every step of the
// job routed to an OpenAI-compatible provider at the server, without a key.
struct RoutedServer {
  // The address is known only once the server member exists, so the settings are filled in the
  // body, after the members are built. The router already shares this settings object, and the
  // text has to be in place before the first call.
  explicit RoutedServer(ScriptedModelOptions options = {}) : server(std::move(options)) {
    settings->text = ai::serialize_ai_settings(scripted_provider_settings(server.base_url()));
  }

  template <class T>
  pipeline::CallOutcome<T> call(const pipeline::CallSpec& call_settings, const std::string& prompt,
                                const json& schema, util::CancelToken cancel = {}) {
    // The completer is built anew for each call, so a cancel token belongs to that one call and
    // cannot end a later one.
    pipeline::RoutedCompleter completer(router, routing, records::AiMode::cloud, std::move(cancel));
    return pipeline::structured_call<T>(completer, call_settings, "System text.", prompt, schema,
                                        pipeline::no_check<T>);
  }

  // The protocol with any reply accepted once it matches its schema.
  pipeline::CallOutcome<std::monostate> call_any(const pipeline::CallSpec& call_settings,
                                                 const std::string& prompt, const json& schema) {
    pipeline::RoutedCompleter completer(router, routing, records::AiMode::cloud);
    // The checker returns a list of strings, and the empty list is what lets the reply be
    // accepted. The result type is monostate because the caller only asks whether a reply was
    // accepted, not what was in it.
    return pipeline::run_structured_call(
        completer, call_settings, "System text.", prompt, schema,
        [](const json&) -> std::expected<std::vector<std::string>, std::string> {
          return std::vector<std::string>{};
        });
  }

  // Goes to the router directly, past the structured call: the router's own retries still happen,
  // but a bad reply gets no repair turn. The step is fixed to `write`, so the schema name in the
  // request, not the step, selects the script.
  std::expected<ai::ChatReply, ai::AiError> send(ai::ChatRequest request) {
    return router.router_complete(routing, records::AiMode::cloud, ai::RouteStep::write,
                                  std::move(request), {}, {});
  }

  // Members are built in declaration order, and the router's initializer reads settings, usage and
  // clock, so these must stay above it. Destruction runs in reverse, which keeps the server alive
  // until the router is gone.
  ScriptedModelServer server;
  // Lists the waits the router asks for, so a test can compare them exactly.
  util::FakeClock clock;
  std::shared_ptr<testing::StoredSettings> settings = std::make_shared<testing::StoredSettings>();
  std::shared_ptr<ai::UsageTable> usage = std::make_shared<ai::UsageTable>();
  ai::AiRouter router{ai::RouterDeps{settings,
                                     std::make_shared<testing::NoKeys>(),
                                     std::make_shared<testing::UnusedLocal>(),
                                     usage,
                                     {}},
                      clock};
  records::Routing routing = {
      {"segment", "scripted"}, {"outline", "scripted"}, {"write", "scripted"}};
};

// Each name has one bad reply in its queue, so the first attempt fails and the repair turn falls
// through to the echo, whose answer is accepted. That gives two requests per name, and the second
// shows what the structured call sent back to the model.
TEST(ScriptedModelServer, BadRepliesGiveTheStructuredCallsReasonsPerNameInAnyOrder) {
  struct Case {
    StructuredStep step;
    std::string prompt;
    json schema;
    ScriptStep bad;
    std::string reason_start;  // of the repair turn's one reason
    // The token budget of the repair turn, which can differ from the first one. The faq step opens
    // with 1500 tokens, and after a reply that finished with `length` it asks for 6000.
    uint64_t second_budget;
  };
  const Case cases[] = {
      {StructuredStep::outline, outline_prompt(), writing::outline_schema(), ScriptStep::reply("{"),
       "the answer was not valid JSON (", 2500},
      {StructuredStep::topics_window, window_prompt(), writing::topics_schema(),
       ScriptStep::reply(R"({"topics":"none"})"),
       "the answer did not match the required structure: ", 1500},
      {StructuredStep::faq, faq_prompt(), writing::faq_schema(),
       ScriptStep::reply(R"({"faq":[{"question":"Q?")", "length"),
       "the answer was cut off because it was too long; be more concise", 6000},
  };
  RoutedServer s;
  // Scripted in one order, called in another: each name keeps its own queue.
  for (const Case& c : cases) s.server.script(pipeline::step_settings(c.step).task, {c.bad});
  // The braces copy the cases into a list that lives for the whole loop, so the references stay
  // valid. The order 2, 0, 1 differs from the scripted 0, 1, 2; with one shared queue the replies
  // would reach the wrong names.
  for (const Case& c : {cases[2], cases[0], cases[1]}) {
    const std::string name(pipeline::step_settings(c.step).task);
    SCOPED_TRACE(name);
    const auto outcome = s.call_any(pipeline::call_spec(c.step), c.prompt, c.schema);
    EXPECT_TRUE(outcome && outcome->accepted);
    const std::vector<ScriptedRequest> sent = s.server.requests(name);
    // The size is asserted, not just expected, because the lines below index the second request.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].max_tokens, c.second_budget);
    ASSERT_EQ(sent[1].messages.size(), 3u);
    // The system text is recorded apart from the messages, so index 0 is the user's prompt. The
    // outer parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(sent[1].messages[0], (ScriptedMessage{"user", c.prompt, 0}));
    // The bad reply goes back word for word, even the one that was cut off, so the repair text has
    // something to refer to.
    EXPECT_EQ(sent[1].messages[1], (ScriptedMessage{"assistant", c.bad.content, 0}));
    EXPECT_EQ(sent[1].messages[2].role, "user");
    const std::string repair = sent[1].messages[2].text;
    EXPECT_TRUE(repair.starts_with("Your previous answer had these problems:")) << repair;
    // Only the start of the reason is compared, because for broken JSON further detail follows the
    // open parenthesis.
    EXPECT_NE(repair.find("- " + c.reason_start), std::string::npos) << repair;
  }
}

// The queue holds one reply, so the repair turn is answered by the echo. The echo has to work from
// the first user message: the repair text holds no transcript line that could give the expected
// topic.
TEST(ScriptedModelServer, TheEchoAnswersAnEmptyQueueAlsoInTheRepairTurn) {
  RoutedServer s;
  // The queue is keyed by the task name `topics`, although the step that uses it is called
  // `topics_window`.
  s.server.script("topics", {ScriptStep::reply("not json")});
  auto result = s.call<writing::TopicsReply>(pipeline::call_spec(StructuredStep::topics_window),
                                             window_prompt(), writing::topics_schema());
  ASSERT_TRUE(result && result->accepted);
  // The line at 480000 ms supplies both texts and the start time, and the window supplies the end.
  // The line at 9000 ms lies before the window and gives no topic.
  EXPECT_EQ(result->accepted->reply.topics,
            (std::vector<writing::TopicReply>{
                {"Setup takes five minutes", "Setup takes five minutes", 480000, 1020000}}));

  // The usage the server reports, summed over both attempts: body bytes / 4 + 1
  // in, reply bytes / 4 + 1 out.
  const std::vector<ScriptedRequest> sent = s.server.requests("topics");
  ASSERT_EQ(sent.size(), 2u);
  // Computes the second reply again, because its length is needed for the output tokens below.
  const std::string echo = echo_reply("topics", window_prompt(), nullptr);
  // Both attempts belong to one structured call, so they make one usage record with their tokens
  // added up.
  ASSERT_EQ(s.usage->records().size(), 1u);
  // Each attempt is rounded down on its own before the sum: `not json` has 8 bytes and counts 8 /
  // 4 + 1 = 3. Dividing the summed bytes once could give another total.
  EXPECT_EQ(s.usage->records()[0].tokens,
            (ai::TokenUsage{sent[0].raw_body.size() / 4 + 1 + sent[1].raw_body.size() / 4 + 1,
                            std::string("not json").size() / 4 + 1 + echo.size() / 4 + 1, 0, 0}));
}

// Three requests are made in a fixed order: the faq prompt, its repair turn after the broken `{`,
// and a plain request without a schema. The indexes 0 to 2 below rely on that order.
TEST(ScriptedModelServer, TheRecordHoldsNamesBudgetsTemperaturesAndTexts) {
  RoutedServer s;
  s.server.script("faq", {ScriptStep::reply("{")});
  auto faq = s.call<writing::FaqReply>(pipeline::call_spec(StructuredStep::faq), faq_prompt(),
                                       writing::faq_schema());
  ASSERT_TRUE(faq && faq->accepted);
  // The prompt asks for two questions but has one section, and the echo gives one item for it.
  EXPECT_EQ(faq->accepted->reply.faq,
            (std::vector<writing::FaqItem>{{"Setup?", "It takes minutes."}}));
  // Sets no schema, system text or temperature, to show how absent values are recorded: the name
  // is empty and the other two are nullopt.
  auto plain = s.send([] {
    ai::ChatRequest r;
    r.messages = {{ai::Role::user, {ai::TextPart{"Say hello."}}}};
    r.max_tokens = 40;
    return r;
  }());
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->text, kPlainEchoReply);

  const std::vector<ScriptedRequest> all = s.server.requests();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "faq");
  EXPECT_EQ(all[0].system, "System text.");
  EXPECT_EQ(all[0].user_texts(), std::vector<std::string>{faq_prompt()});
  EXPECT_EQ(all[0].max_tokens, 1500u);
  // The expected value goes through a float first: 0.3f widens to about 0.300000012, so an exact
  // comparison with the double 0.3 would fail.
  EXPECT_EQ(all[0].temperature, static_cast<double>(0.3f));
  EXPECT_TRUE(all[0].stream);
  // The repair turn: the prompt, the reply it answers, the repair text.
  ASSERT_EQ(all[1].messages.size(), 3u);
  EXPECT_EQ(all[1].messages[0], (ScriptedMessage{"user", faq_prompt(), 0}));
  EXPECT_EQ(all[1].messages[1], (ScriptedMessage{"assistant", "{", 0}));
  EXPECT_NE(all[1].messages[2].text.find("- the answer was not valid JSON ("), std::string::npos);
  // The repair turn has two user messages, and prompt() gives the first. This is why an answer to
  // a repair turn can still be built from the original prompt.
  EXPECT_EQ(all[1].prompt(), faq_prompt());
  EXPECT_EQ(all[2].name, "");
  EXPECT_EQ(all[2].system, std::nullopt);
  EXPECT_EQ(all[2].temperature, std::nullopt);
  EXPECT_EQ(all[2].max_tokens, 40u);
  // The plain request has an empty name, so only the first attempt and its repair turn count here.
  EXPECT_EQ(s.server.requests("faq").size(), 2u);
}

// Each case sends one request through the router and checks the outcome, the number of requests
// and the waits. The router makes at most three attempts here and waits 2 s, then 4 s, unless a
// retry-after of "1" shortens the wait to 1 s. A 401 ends the call after one attempt.
TEST(ScriptedModelServer, ProviderErrorsBecomeTheClassifiedKindsAndTheRouterWaits) {
  using K = ai::AiError::Kind;
  struct Case {
    std::string label;
    std::vector<ScriptStep> steps;
    std::optional<K> kind;  // none: the call succeeds at last
    // Compared only when `kind` is set; a case that succeeds leaves it empty.
    std::string text;
    std::size_t requests;
    // A wait lies between two attempts, so a case has one sleep fewer than it has requests.
    std::vector<std::chrono::nanoseconds> sleeps;
  };
  // A single failure is used up by the first attempt, and the second reaches the echo. A repeated
  // failure stays in the queue, so all three attempts meet it and the call ends with its error.
  const Case cases[] = {
      {"401 is final",
       {ScriptStep::failure(401, "Incorrect API key provided.", "authentication_error")},
       K::auth,
       "Incorrect API key provided.",
       1,
       {}},
      {"429 waits its retry-after",
       {ScriptStep::failure(429, "Slow down.", "rate_limit_error", "1"), ScriptStep::echo()},
       std::nullopt,
       "",
       2,
       {1s}},
      {"500 is a provider error, retried",
       {ScriptStep::failure(500, "boom", "server_error")},
       std::nullopt,
       "",
       2,
       {2s}},
      {"a repeated 429 refuses all three attempts",
       {ScriptStep::failure(429, "Slow down.", "rate_limit_error").repeated()},
       K::rate_limited,
       "",
       3,
       {2s, 4s}},
      {"a repeated 500 ends as provider",
       {ScriptStep::failure(500, "boom", "server_error").repeated()},
       K::provider,
       "HTTP 500: boom",
       3,
       {2s, 4s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh server and clock for each case keep the request counts and the list of sleeps from
    // carrying over.
    RoutedServer s;
    s.server.script("quote_check", c.steps);
    auto reply = s.send(schema_request("quote_check", "Is it complete?"));
    if (c.kind) {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error().kind(), *c.kind);
      EXPECT_EQ(reply.error().text(), c.text);
    } else {
      ASSERT_TRUE(reply.has_value()) << ai::fmt_ai_error(reply.error());
      EXPECT_EQ(reply->text, R"({"complete":true})");
    }
    EXPECT_EQ(s.server.requests("quote_check").size(), c.requests);
    EXPECT_EQ(s.clock.sleeps(), c.sleeps);
  }
}

// The first call shows that a scripted name is still served in strict mode. The other name has no
// queue, and strict mode replaces the echo with an HTTP 500.
TEST(ScriptedModelServer, StrictModeRefusesANameWithNothingScripted) {
  RoutedServer s({.mode = ScriptMode::strict});
  s.server.script("faq", {ScriptStep::reply(R"({"faq":[]})")});
  EXPECT_TRUE(s.send(schema_request("faq", "Questions?")).has_value());
  auto reply = s.send(schema_request("topics", window_prompt()));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind(), ai::AiError::Kind::provider);
  EXPECT_EQ(reply.error().text(), "HTTP 500: no scripted reply for topics");
  // The refusal is a 500 like any other to the router, so it is tried three times, and refused
  // requests are recorded too.
  EXPECT_EQ(s.server.requests("topics").size(), 3u);
}

// Shows the order in which answers are looked for: the scripted reply first, then the scenario,
// and at last the refusal of strict mode. The same prompt is sent twice, so the change from false
// to true comes only from the used-up queue.
TEST(ScriptedModelServer, AScenarioAnswersAfterTheScriptAndStrictModeKeepsTheRest) {
  RoutedServer s(
      {.mode = ScriptMode::strict,
       .scenario = std::make_shared<const ReviewScenario>(ReviewScenario::pinbox("en"))});
  s.server.script("quote_check", {ScriptStep::reply(R"({"complete":false})")});
  const std::string asked = "A section may show this transcript passage as a quotation:";
  for (const char* expected : {R"({"complete":false})", R"({"complete":true})"}) {
    auto reply = s.send(schema_request("quote_check", asked));
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->text, expected);
  }
  // The name is one the scenario answered a moment ago, but this prompt is not, so the scenario
  // looks at the text as well as the name.
  auto refused = s.send(schema_request("quote_check", "Is this a quote?"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "HTTP 500: no scripted reply for quote_check");
  const auto unanswered = s.server.unanswered();
  ASSERT_FALSE(unanswered.empty());
  // The refused request is kept with its prompt, so a test can tell what was left without an
  // answer.
  EXPECT_EQ(unanswered.front().prompt(), "Is this a quote?");
}

// The server holds the request open without answering, so the call can end only through its token.
// A second thread sets the flag while the main thread is blocked in the call.
TEST(ScriptedModelServer, AStallIsEndedByTheCallsCancelToken) {
  RoutedServer s;
  s.server.script("quote_check", {ScriptStep::stall()});
  std::atomic<bool> cancelled{false};
  std::atomic<std::chrono::steady_clock::time_point> cancelled_at{};
  // Declared after the two atomics, so it joins before they are destroyed, also when an ASSERT
  // leaves the test early.
  std::jthread canceller([&] {
    // Cancelling before the request has arrived would test a call that never started, so the
    // thread waits for it first.
    s.server.fake().server().wait_for_requests(1, quillory::testing::kWaitLimit);
    // The time is stored before the flag, so it is already set once the call has seen the
    // cancellation.
    cancelled_at = std::chrono::steady_clock::now();
    cancelled = true;
  });
  auto result = s.call<writing::QuoteReply>(
      pipeline::call_spec(StructuredStep::quote_check),
      render("quote_check", {{"heading", "Setup"}, {"text", "It works."}}),
      writing::quote_check_schema(), util::CancelToken::from(cancelled));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "cancelled");
  // Measured from the moment of cancelling, not from the start of the call, so a slow start does
  // not count against the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at.load(), 5s);  // the stall is endless
  // A cancelled call is not tried again, unlike one that failed with a provider error.
  EXPECT_EQ(s.server.requests("quote_check").size(), 1u);
}

TEST(ScriptedModelServer, AStepDelayIsWaitedBeforeTheAnswer) {
  // The server's own delay is zero, so the 150 ms measured below can come only from the step.
  RoutedServer s({.delay = 0ms});
  s.server.script("faq", {ScriptStep::reply(R"({"faq":[]})").after(150ms)});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.send(schema_request("faq", "Questions?")).has_value());
  // Only a lower bound is checked, because a busy machine may add time of its own.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
}

// The request body written by hand, for tests that look at the server's raw response without the
// client. The inner braces make `messages` an array with one object, and the schema name `keyword`
// selects the echo's answer.
json chat_body(bool stream, const std::string& prompt) {
  return {{"model", "scripted"},
          {"stream", stream},
          {"messages", {{{"role", "user"}, {"content", prompt}}}},
          {"response_format",
           {{"type", "json_schema"},
            {"json_schema", {{"name", "keyword"}, {"schema", writing::keyword_schema()}}}}}};
}

// Posts the body straight to the server. When nothing comes back the test is marked as failed and
// a default response is returned, so the caller can go on without touching a missing value.
net::HttpResponse post_chat(ScriptedModelServer& server, const json& body) {
  net::HttpRequest request{"POST",
                           server.base_url() + "/chat/completions",
                           {{"Content-Type", "application/json"}},
                           body.dump(),
                           {}};
  auto response = net::new_http_client()->send(request, {});
  EXPECT_TRUE(response.has_value()) << response.error().message;
  return response.value_or(net::HttpResponse{});
}

// Multi-byte characters, so that a piece cut inside one would show.
const std::string kPhrase = "Notizäpp für Übersicht";

// Splits the raw body into its events and expects six: three pieces of text, one with the finish
// reason, one with the usage and the closing mark.
TEST(ScriptedModelServer, AStreamedReplyComesInThreePiecesThenFinishUsageAndDone) {
  ScriptedModelServer server;
  const json body = chat_body(true, "Phrase: " + kPhrase);
  const net::HttpResponse response = post_chat(server, body);
  ASSERT_EQ(response.status, 200);
  std::vector<json> events;
  std::string_view rest = response.body;
  // An empty line ends each event, and the loop stops when no further one is found. The views
  // point into response.body, which outlives them.
  for (auto end = rest.find("\n\n"); end != std::string_view::npos; end = rest.find("\n\n")) {
    std::string_view data = rest.substr(0, end);
    ASSERT_TRUE(data.starts_with("data: ")) << data;
    // The closing mark is not JSON, so it is stored as a plain string; the others are parsed after
    // the 6 characters of `data: `. A piece cut inside a multi-byte character would be invalid
    // UTF-8 and make the parser throw.
    events.push_back(data == "data: [DONE]" ? json("[DONE]") : json::parse(data.substr(6)));
    rest = rest.substr(end + 2);
  }
  ASSERT_EQ(events.size(), 6u);
  std::string text;
  for (std::size_t i = 0; i < 3; ++i) text += events[i]["choices"][0]["delta"]["content"];
  EXPECT_EQ(text, (json{{"keyword", kPhrase}}.dump()));
  EXPECT_EQ(events[3]["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(events[4]["usage"]["prompt_tokens"], body.dump().size() / 4 + 1);
  // size() counts bytes, not characters: the reply has 36 characters but 39 bytes, as the three
  // umlauts take two each, which gives 39 / 4 + 1 = 10.
  EXPECT_EQ(events[4]["usage"]["completion_tokens"], text.size() / 4 + 1);
  EXPECT_EQ(events[5], "[DONE]");
}

// Without streaming the text stands under `message` in a single object, not under `delta` in
// pieces. The prompt tokens follow the same rule of body bytes / 4 + 1.
TEST(ScriptedModelServer, ANonStreamedRequestGetsOneCompletionObject) {
  ScriptedModelServer server;
  const json body = chat_body(false, "Phrase: " + kPhrase);
  const net::HttpResponse response = post_chat(server, body);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.header("Content-Type"), "application/json");
  const json reply = json::parse(response.body);
  EXPECT_EQ(reply["object"], "chat.completion");
  EXPECT_EQ(reply["choices"][0]["message"]["content"], (json{{"keyword", kPhrase}}.dump()));
  EXPECT_EQ(reply["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(reply["usage"]["prompt_tokens"], body.dump().size() / 4 + 1);
}

// Uses the client directly, without router or stored settings, so that each case can carry its own
// key. The right key opens both the model list and the chat route; a missing or a wrong one gives
// an auth error on both.
TEST(ScriptedModelServer, AKeyIsAskedForOnBothRoutes) {
  ScriptedModelServer server({.key = "sk-scripted-1"});
  auto client = [&](std::optional<std::string> key) {
    return ai::OpenAiClient({.id = "scripted",
                             .base_url = server.base_url(),
                             .api_key = std::move(key),
                             .model = "scripted",
                             .is_cloud = false});
  };
  auto with_key = client("sk-scripted-1");
  EXPECT_EQ(with_key.list_models(), (std::vector<std::string>{"scripted"}));
  auto reply = with_key.complete(schema_request("keyword", "Phrase: note app"), {}, {});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->text, R"({"keyword":"note app"})");

  for (const std::optional<std::string>& key :
       {std::optional<std::string>{}, std::optional<std::string>{"sk-other"}}) {
    auto without = client(key);
    auto refused = without.complete(schema_request("keyword", "Phrase: x"), {}, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ai::AiError::Kind::auth);
    // The error text reaches the caller, so it must not reveal the key that the server expects.
    EXPECT_EQ(refused.error().text().find("sk-scripted-1"), std::string::npos);
    auto models = without.list_models();
    ASSERT_FALSE(models.has_value());
    EXPECT_EQ(models.error().kind(), ai::AiError::Kind::auth);
  }
}

// A reply queued on the inner fake comes before the echo. Its two pieces are joined into one text,
// and the second request finds the fake's queue empty and gets the echo's `true`.
TEST(ScriptedModelServer, QueuedRepliesOfTheFakeStillComeFirst) {
  RoutedServer s;
  s.server.fake().reply_text({R"({"complete":)", "false}"});
  auto first = s.send(schema_request("quote_check", "Q"));
  auto second = s.send(schema_request("quote_check", "Q"));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->text, R"({"complete":false})");
  EXPECT_EQ(second->text, R"({"complete":true})");
}

// One script holds a step of each kind. A step without `delay_ms` keeps nullopt, which stays
// distinct from an explicit 0.
TEST(ReadScript, ReadsEveryKindOfStep) {
  auto script = read_script(R"({"mode": "strict", "delay_ms": 5, "steps": {"faq": [
      {"content": "{", "finish": "length"},
      {"status": 429, "message": "Slow down.", "type": "rate_limit_error", "retry_after": "1"},
      {"echo": true, "delay_ms": 0},
      {"stall": true, "repeat": true}]}})");
  ASSERT_TRUE(script.has_value()) << script.error();
  EXPECT_EQ(script->mode, ScriptMode::strict);
  EXPECT_EQ(script->delay, 5ms);
  const std::vector<ScriptStep>& steps = script->steps.at("faq");
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].kind, ScriptStep::Kind::content);
  EXPECT_EQ(steps[0].content, "{");
  EXPECT_EQ(steps[0].finish, "length");
  EXPECT_EQ(steps[0].delay, std::nullopt);
  EXPECT_EQ(steps[1].kind, ScriptStep::Kind::failure);
  EXPECT_EQ(steps[1].status, 429);
  EXPECT_EQ(steps[1].retry_after, "1");
  EXPECT_EQ(steps[2].kind, ScriptStep::Kind::echo);
  EXPECT_EQ(steps[2].delay, 0ms);
  EXPECT_EQ(steps[3].kind, ScriptStep::Kind::stall);
  EXPECT_TRUE(steps[3].repeat);
  // Every field of a script is optional, so an empty object is valid and has no steps.
  EXPECT_EQ(read_script("{}")->steps.size(), 0u);
}

// Compares whole messages. Errors in the JSON or its fields name a line and column, while a step
// with a wrong combination or status is named by its number, counted from 1, and its queue.
TEST(ReadScript, BrokenScriptsGiveTheReadersMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns count from 1 and point at the last character of the offending token: in the first case
  // `"loud"` takes columns 10 to 15, so 15 is reported.
  const Case cases[] = {
      {R"({"mode": "loud"})",
       "unknown variant `loud`, expected `echo` or `strict` at line 1 column 15"},
      {R"({"step": {}})",
       "unknown field `step`, expected one of `mode`, `delay_ms`, `steps` at line 1 column 7"},
      {R"({"delay_ms": -5})", "invalid value: integer `-5`, expected u64 at line 1 column 15"},
      {R"({"steps": {"faq": [{"echo": true, "stall": true}]}})",
       "step 1 of `faq`: expected exactly one of `content`, `status`, `echo` or `stall`"},
      {R"({"steps": {"faq": [{"finish": "stop"}]}})",
       "step 1 of `faq`: expected exactly one of `content`, `status`, `echo` or `stall`"},
      {R"({"steps": {"faq": [{"status": 204}]}})",
       "step 1 of `faq`: invalid value: integer `204`, expected a status outside 200 to 299"},
      {R"({"steps": {"faq": [{"content": "x", "colour": 1}]}})",
       "unknown field `colour`, expected one of `content`, `finish`, `status`, `message`, `type`, "
       "`retry_after`, `echo`, `stall`, `delay_ms`, `repeat` at line 1 column 44"},
      {"{", "EOF while parsing an object at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto script = read_script(c.text);
    ASSERT_FALSE(script.has_value());
    EXPECT_EQ(script.error(), c.error);
  }
}

}  // namespace
}  // namespace quillory::peers
