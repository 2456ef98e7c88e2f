// The Gemini client against the loopback Gemini server.
#include "ai/gemini.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers/gemini_fake.hpp"

namespace quillory::ai {
namespace gemini_test {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::GeminiFake;

// The limit on silence is 5 seconds, so an exchange whose peer goes quiet ends with an error
// instead of holding up the test run.
ClientEnv test_env() {
  return {.make_http = [] {
    net::HttpLimits limits;
    limits.silence = 5s;
    return net::new_http_client(limits);
  }};
}

// The slash added to the base address checks that joining it with the path doesn't double it: the
// targets expected below start with a single "/v1beta".
GeminiClient client_for(const GeminiFake& fake) {
  return GeminiClient({.id = "gem",
                       .base_url = fake.base_url() + "/",
                       .api_key = "AIza-secret",
                       .model = "gemini-x"},
                      test_env());
}

// Covers one good exchange from both ends: first what the caller gets back, then what the server
// was sent.
TEST(GeminiClient, PathKeyHeaderRolesAndStreamedText) {
  GeminiFake fake;
  fake.reply_text({"Hel", "lo"}, "STOP", {9, 4});
  GeminiClient client = client_for(fake);
  ChatRequest request;
  request.messages = {{Role::user, {TextPart{"Look"}, ImagePart{"QUJD"}}},
                      {Role::assistant, {TextPart{"ok"}}},
                      {Role::user, {TextPart{"more"}}}};
  request.max_tokens = 30;
  std::vector<std::string> pieces;
  // The callback receives each piece as it was streamed, while the returned reply holds them
  // joined: "Hel" and "lo" against "Hello".
  auto reply = client.complete(request, [&](std::string_view p) { pieces.emplace_back(p); }, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "Hello");
  EXPECT_EQ(reply->finish_reason, "STOP");
  EXPECT_EQ(reply->usage, (TokenUsage{9, 4, 0, 0}));
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo"}));

  auto requests = fake.generate_requests();
  ASSERT_EQ(requests.size(), 1u);
  // The model name travels in the path and not in the body, and alt=sse asks for the reply as
  // server-sent events.
  EXPECT_EQ(requests[0].target, "/v1beta/models/gemini-x:streamGenerateContent?alt=sse");
  EXPECT_EQ(requests[0].header("x-goog-api-key"), "AIza-secret");
  EXPECT_EQ(requests[0].target.find("AIza"), std::string::npos);  // never in the address
  json body = fake.generate_bodies().at(0);
  EXPECT_EQ(body["contents"][0]["role"], "user");
  EXPECT_EQ(body["contents"][1]["role"], "model");
  EXPECT_EQ(body["contents"][2]["role"], "user");
  EXPECT_EQ(body["contents"][0]["parts"][1],
            json({{"inline_data", {{"mime_type", "image/jpeg"}, {"data", "QUJD"}}}}));
}

// Each row scripts one reply of the server and names the exact error it must become. Besides
// blocked and empty replies, the table covers a rate limit and a plain refusal.
TEST(GeminiClient, BlockedAndEmptyRepliesAreBadOutput) {
  struct Case {
    // Runs on a fake made new for its row, before the client is built.
    std::function<void(GeminiFake&)> script;
    AiError error;
  };
  const Case cases[] = {
      {[](GeminiFake& f) { f.reply_blocked("SAFETY"); },
       AiError::bad_output("the request was blocked by the provider's safety filter (SAFETY)")},
      {[](GeminiFake& f) { f.reply_text({}, "MAX_TOKENS"); },
       AiError::bad_output("the model returned an empty reply (finish reason: MAX_TOKENS)")},
      {[](GeminiFake& f) {
         // Two pieces arrive, but they are only white space, so the reply counts as empty. Without
         // a finish reason the sentence says "unknown".
         f.reply_text({" ", "\n"}, std::nullopt);
       },
       AiError::bad_output("the model returned an empty reply (finish reason: unknown)")},
      {[](GeminiFake& f) {
         // The Retry-After header of 30 becomes the wait inside the error. The server's own
         // message isn't part of the expected value.
         f.reply_error(429, "Resource has been exhausted", "RESOURCE_EXHAUSTED",
                       {{"Retry-After", "30"}});
       },
       AiError::rate_limited(std::chrono::seconds(30))},
      {[](GeminiFake& f) { f.reply_error(400, "Invalid JSON payload received."); },
       AiError::rejected("Invalid JSON payload received.")},
  };
  for (const Case& c : cases) {
    // Names the row by its expected error, so a failure inside the loop can be told apart from the
    // others.
    SCOPED_TRACE(fmt_ai_error(c.error));
    // A fresh server for each row keeps the request count at the end of the loop to this row's own
    // request.
    GeminiFake fake;
    c.script(fake);
    GeminiClient client = client_for(fake);
    ChatRequest request;
    request.messages = {{Role::user, {TextPart{"hi"}}}};
    // The empty callback is allowed: a caller that doesn't want the pieces still gets the outcome.
    auto reply = client.complete(request, {}, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
    EXPECT_EQ(fake.generate_requests().size(), 1u);  // never resent
  }
}

TEST(GeminiClient, AKeepAliveWithoutDataDoesNotEndTheStream) {
  GeminiFake fake;
  // The middle event has a name but no data line. It must be skipped without being parsed as a
  // chunk, so that "lo" after it still joins "Hel".
  fake.reply_events({GeminiFake::chunk_event("Hel", std::nullopt, std::nullopt), "event: ping\n\n",
                     GeminiFake::chunk_event("lo", "STOP", std::nullopt)});
  GeminiClient client = client_for(fake);
  ChatRequest request;
  request.messages = {{Role::user, {TextPart{"hi"}}}};
  auto reply = client.complete(request, {}, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "Hello");
}

TEST(GeminiClient, ModelListKeepsGeneratorsInServerOrder) {
  GeminiFake fake;
  fake.set_models_json(R"([
    {"name": "models/a", "supportedGenerationMethods": ["generateContent", "countTokens"]},
    {"name": "models/b", "supportedGenerationMethods": ["embedContent"]},
    {"name": "models/c"}
  ])");
  GeminiClient client = client_for(fake);
  // "models/c" states no methods and is kept; "models/b" states some, but not generateContent, and
  // is dropped. The "models/" prefix is gone from the names.
  EXPECT_EQ(client.list_models(), (std::vector<std::string>{"a", "c"}));
  auto request = fake.server().requests().at(0);
  EXPECT_EQ(request.target, "/v1beta/models?pageSize=200");
  EXPECT_EQ(request.header("x-goog-api-key"), "AIza-secret");
}

}  // namespace gemini_test
}  // namespace quillory::ai
