// The OpenAI-style client against the loopback chat server.
#include "ai/openai.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "peers/openai_fake.hpp"
#include "support/proxy_variable.hpp"

namespace quillory::ai {
namespace openai_test {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::OpenAiFake;
using peers::OpenAiUsage;

// Runs OpenAiClient over real HTTP against a fake server on the loopback address. A test queues
// replies in the fake, builds a client from config_for and this environment, calls it, and then
// checks both the result and the requests the fake recorded. Replies are used up in the order they
// were queued, so they must be in place before the call. A client remembers what it learned from a
// refusal, so tests that count requests start with a new fake and client.
ClientEnv test_env() {
  return {.make_http =
              [] {
                net::HttpLimits limits;
                limits.silence = 5s;  // a stalled test fails in seconds, not minutes
                return net::new_http_client(limits);
              },
          .env = [](const char*) { return std::optional<std::string>(); }};
}

// is_cloud is true although the address is local. Passing nullopt as the key gives a client
// without one, while leaving the argument out gives the default key.
OpenAiConfig config_for(const std::string& base, std::optional<std::string> key = "sk-test") {
  return {.id = "p1", .base_url = base, .api_key = std::move(key), .model = "m", .is_cloud = true};
}

ChatRequest text_request(std::string text = "hi") {
  ChatRequest request;
  request.messages = {{Role::user, {TextPart{std::move(text)}}}};
  // The refusal test looks for this 50 under whichever limit name was sent.
  request.max_tokens = 50;
  return request;
}

TEST(OpenAiClient, StreamsPiecesAndUsageFromTheRoot) {
  OpenAiFake fake;
  fake.reply_text({"Hel", "lo"}, "stop", OpenAiUsage{10, 5, 4});
  // The extra slashes must not show up in the request target, which is checked below.
  OpenAiClient client(config_for(fake.base_url() + "//"), test_env());
  std::vector<std::string> pieces;
  auto reply =
      client.complete(text_request(), [&](std::string_view p) { pieces.emplace_back(p); }, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "Hello");
  EXPECT_EQ(reply->finish_reason, "stop");
  EXPECT_EQ(reply->usage, (TokenUsage{10, 5, 4, 0}));
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));

  auto requests = fake.chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  json body = fake.chat_bodies().at(0);
  EXPECT_EQ(body["stream_options"], json({{"include_usage", true}}));
  EXPECT_EQ(body["model"], "m");

  OpenAiClient keyless(config_for(fake.base_url(), std::nullopt), test_env());
  fake.reply_text({"x"});
  // No callback is passed, and the call must still succeed.
  ASSERT_TRUE(keyless.complete(text_request(), {}, {}));
  // The fake keeps requests from both clients, so index 1 is the keyless one. Without a key the
  // header is left out, not sent with an empty token.
  EXPECT_EQ(fake.chat_requests().at(1).header("authorization"), std::nullopt);
}

TEST(OpenAiClient, FirstPieceArrivesBeforeTheServerFinishes) {
  OpenAiFake fake;
  auto gate = std::make_shared<peers::StallGate>();
  peers::Reply reply =
      OpenAiFake::stream({OpenAiFake::content_event("a"), OpenAiFake::content_event("b"),
                          OpenAiFake::finish_event("stop"), OpenAiFake::done_event()});
  // The stream stops after "a" until the gate opens, and the callback is what opens it. A client
  // that held pieces back until the end would never open the gate, and the call would run into the
  // silence limit.
  reply.stall_after = 1;
  reply.gate = gate;
  fake.reply(reply);
  OpenAiClient client(config_for(fake.base_url()), test_env());
  std::optional<bool> server_done_at_first_piece;
  auto result = client.complete(text_request(),
                                [&](std::string_view) {
                                  // The gate must be read before it is opened, and for the first
                                  // piece alone: by the time "b" arrives it is already open.
                                  if (!server_done_at_first_piece)
                                    server_done_at_first_piece = gate->is_open();
                                  gate->open();
                                },
                                {});
  ASSERT_TRUE(result) << fmt_ai_error(result.error());
  EXPECT_EQ(result->text, "ab");
  // An empty optional does not equal false, so this also fails if no piece arrived at all.
  EXPECT_EQ(server_done_at_first_piece, false);
}

TEST(OpenAiClient, MaxTokensRefusalSwitchesThisAndLaterCalls) {
  OpenAiFake fake;
  fake.reply_error(400,
                   "Unsupported parameter: 'max_tokens' is not supported with this model. Use "
                   "'max_completion_tokens' instead.");
  fake.reply_text({"one"});
  fake.reply_text({"two"});
  OpenAiClient client(config_for(fake.base_url()), test_env());
  ASSERT_TRUE(client.complete(text_request(), {}, {}));
  ASSERT_TRUE(client.complete(text_request(), {}, {}));
  auto bodies = fake.chat_bodies();
  // Three bodies for two calls: the first call is refused and retried, and the second starts with
  // the form that worked.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[0]["max_tokens"], 50);
  EXPECT_FALSE(bodies[0].contains("max_completion_tokens"));
  EXPECT_EQ(bodies[1]["max_completion_tokens"], 50);
  EXPECT_FALSE(bodies[1].contains("max_tokens"));
  EXPECT_EQ(bodies[2]["max_completion_tokens"], 50);  // remembered
}

TEST(OpenAiClient, RefusalsEndAfterAtMostFourRequests) {
  OpenAiFake fake;
  // Each refusal names both limits, so the ladder can always flip one.
  for (int i = 0; i < 5; ++i) fake.reply_error(400, "max_tokens or max_completion_tokens?");
  OpenAiClient client(config_for(fake.base_url()), test_env());
  auto reply = client.complete(text_request(), {}, {});
  ASSERT_FALSE(reply);
  // Once the attempts are used up, the caller gets this fixed text in place of the server's last
  // message.
  EXPECT_EQ(reply.error(),
            AiError::rejected("the server rejected the request in every supported form"));
  EXPECT_EQ(fake.chat_requests().size(), 4u);
}

TEST(OpenAiClient, OtherRefusalsAreFinalAfterOneRequest) {
  struct Case {
    int status;
    const char* message;
    AiError error;
  };
  // A 400 is retried when its text leads to a different form, and none of these does. The status
  // picks the kind of error: 401 becomes auth, and 503 becomes provider with the status put in
  // front of the message.
  const Case cases[] = {
      {400, "The model `m` does not exist", AiError::rejected("The model `m` does not exist")},
      {400, "schema is invalid", AiError::rejected("schema is invalid")},  // no schema sent
      {401, "Incorrect API key provided", AiError::auth("Incorrect API key provided")},
      {503, "overloaded", AiError::provider("HTTP 503: overloaded")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new server and client for each case keep the request count at one and stop a remembered
    // form from reaching the next case.
    OpenAiFake fake;
    fake.reply_error(c.status, c.message);
    OpenAiClient client(config_for(fake.base_url()), test_env());
    auto reply = client.complete(text_request(), {}, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(fake.chat_requests().size(), 1u);
  }
}

TEST(OpenAiClient, StreamEndings) {
  struct Case {
    std::vector<std::string> events;
    std::optional<AiError> error;
    std::string text;
  };
  // Cut by two characters in the table, so the stream ends in the middle of an event. The client
  // must still handle what it has buffered when the connection closes, or "tail" would be lost.
  const std::string no_blank_line = OpenAiFake::content_event("tail");
  // A reply of nothing but spaces counts as empty and is an error. The finish reason "length" is
  // the exception: the limit may have been used up before any text came, so an empty reply is
  // passed on as a success.
  const Case cases[] = {
      {{OpenAiFake::done_event()}, AiError::bad_output("the model returned an empty reply"), ""},
      {{OpenAiFake::content_event("  "), OpenAiFake::finish_event("stop"),
        OpenAiFake::done_event()},
       AiError::bad_output("the model returned an empty reply"),
       ""},
      {{OpenAiFake::finish_event("length"), OpenAiFake::done_event()}, std::nullopt, ""},
      // The last event lacks its closing blank line and [DONE].
      {{no_blank_line.substr(0, no_blank_line.size() - 2)}, std::nullopt, "tail"},
      {{OpenAiFake::content_event("x"), OpenAiFake::error_event("upstream failed")},
       AiError::provider("upstream failed"),
       ""},
      // A keep-alive without data is no chunk.
      {{OpenAiFake::content_event("a"), "event: ping\n\n", OpenAiFake::content_event("b"),
        OpenAiFake::done_event()},
       std::nullopt,
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events.front());
    OpenAiFake fake;
    fake.reply_events(c.events);
    OpenAiClient client(config_for(fake.base_url()), test_env());
    auto reply = client.complete(text_request(), {}, {});
    if (c.error) {
      // An error in mid-stream fails the whole call, even though "x" had already arrived; the text
      // column is not used for such cases.
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), *c.error);
    } else {
      ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
      EXPECT_EQ(reply->text, c.text);
    }
  }
}

TEST(OpenAiClient, ListsModelsSortedWithTheKey) {
  OpenAiFake fake;
  fake.set_models({"b", "c", "a"});
  OpenAiClient client(config_for(fake.base_url()), test_env());
  // The fake offers b, c, a, so this order can come from sorting alone.
  EXPECT_EQ(client.list_models(), (std::vector<std::string>{"a", "b", "c"}));
  auto requests = fake.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-test");
}

TEST(OpenAiClient, NoServerIsUnreachableAndCancelStops) {
  std::string closed;
  {
    peers::PeerServer gone;
    closed = gone.base_url();
  }
  OpenAiClient client(config_for(closed), test_env());
  auto reply = client.complete(text_request(), {}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), AiError::Kind::unreachable);
  // The message must not reveal the address that was tried.
  EXPECT_EQ(reply.error().text().find("127.0.0.1"), std::string::npos);

  OpenAiFake fake;
  peers::Reply stalled = OpenAiFake::stream({OpenAiFake::content_event("a")});
  // The stream stalls after its first event and no gate is set to release it, so cancelling is
  // what should end the call, ahead of the silence limit.
  stalled.stall_after = 1;
  fake.reply(stalled);
  OpenAiClient streaming(config_for(fake.base_url()), test_env());
  std::atomic<bool> stop{false};
  // The flag is set from inside the piece callback, so the cancel comes while the call is running.
  // The text received so far is not returned; the result is an error.
  auto cancelled = streaming.complete(
      text_request(), [&](std::string_view) { stop = true; }, util::CancelToken::from(stop));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), AiError::other("cancelled"));
}

TEST(OpenAiClient, LocalServerIsReachedDirectlyEvenWithAProxySet) {
  peers::PeerServer proxy;
  OpenAiFake fake;
  fake.reply_text({"direct"});
  // Set before the client is built, so it is in place whether the environment is read then or at
  // the time of the request. config_for marks the provider as cloud, so the direct route must
  // follow from the address and not from that flag.
  quillory::testing::ProxyVariable variable("http_proxy", proxy.base_url());
  OpenAiClient client(config_for(fake.base_url()), test_env());
  auto reply = client.complete(text_request(), {}, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "direct");
  // The proxy is a live server that records what reaches it, so an empty list shows that the
  // request did not pass through it.
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace openai_test
}  // namespace quillory::ai
