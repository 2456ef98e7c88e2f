// The Anthropic client against the loopback messages server.
#include "ai/anthropic.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "peers/anthropic_fake.hpp"

namespace quillory::ai {
namespace anthropic_test {

using namespace std::chrono_literals;
using nlohmann::json;
using peers::AnthropicFake;
using peers::AnthropicUsage;

ClientEnv test_env(std::optional<std::string> workspace = std::nullopt) {
  return {.make_http =
              [] {
                net::HttpLimits limits;
                limits.silence = 5s;
                return net::new_http_client(limits);
              },
          .env = [workspace](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == kAnthropicWorkspaceEnv) return workspace;
            return std::nullopt;
          }};
}

AnthropicClient client_for(const AnthropicFake& fake, std::string key = "sk-ant-1",
                           std::optional<std::string> workspace_env = std::nullopt) {
  return AnthropicClient({.id = "claude",
                          .base_url = fake.base_url() + "///",
                          .api_key = std::move(key),
                          .model = "claude-x"},
                         test_env(std::move(workspace_env)));
}

ChatRequest text_request() {
  ChatRequest request;
  request.system = "Be exact.";
  request.messages = {{Role::user, {TextPart{"hi"}}}};
  request.temperature = 0.5f;
  request.max_tokens = 40;
  return request;
}

TEST(AnthropicClient, HeadersAndWorkspaceTable) {
  struct Case {
    const char* stored;
    std::optional<std::string> env;
    const char* key;
    std::optional<std::string> workspace;
  };
  const Case cases[] = {
      {"sk-ant-1", std::nullopt, "sk-ant-1", std::nullopt},
      {"sk-ant-1", "wrk_env", "sk-ant-1", "wrk_env"},
      {" sk-ant-2 | wrk_bar ", "wrk_env", "sk-ant-2", "wrk_bar"},
      {"sk-ant-3|", "wrk_env", "sk-ant-3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AnthropicFake fake;
    fake.set_models({"claude-a"});
    AnthropicClient client = client_for(fake, c.stored, c.env);
    ASSERT_TRUE(client.list_models());
    auto request = fake.server().requests().at(0);
    EXPECT_EQ(request.target, "/v1/models?limit=100");
    EXPECT_EQ(request.header("x-api-key"), c.key);
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(request.header("anthropic-workspace-id"), c.workspace);
  }
}

TEST(AnthropicClient, StreamsTextWithCombinedUsage) {
  AnthropicFake fake;
  fake.reply_text({"Hel", "", "lo", "!"}, "end_turn", AnthropicUsage{25, 15, 7, 3});
  AnthropicClient client = client_for(fake);
  std::vector<std::string> pieces;
  auto reply =
      client.complete(text_request(), [&](std::string_view p) { pieces.emplace_back(p); }, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, "Hello!");
  EXPECT_EQ(pieces, (std::vector<std::string>{"Hel", "lo", "!"}));
  EXPECT_EQ(reply->finish_reason, "end_turn");
  EXPECT_EQ(reply->usage, (TokenUsage{25, 15, 7, 3}));
  auto requests = fake.message_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-1");
  json body = fake.message_bodies().at(0);
  EXPECT_EQ(body["system"][0]["cache_control"], json({{"type", "ephemeral"}}));
  EXPECT_EQ(body["stream"], true);
}

TEST(AnthropicClient, ForcedToolInputIsTheReply) {
  AnthropicFake fake;
  fake.reply_tool("faq", {R"({"items":)", R"([1,2]})"});
  AnthropicClient client = client_for(fake);
  ChatRequest request = text_request();
  request.schema =
      ChatSchema{"faq", std::make_shared<const json>(json::parse(R"({"type":"object"})"))};
  auto reply = client.complete(request, {}, {});
  ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
  EXPECT_EQ(reply->text, R"({"items":[1,2]})");
  EXPECT_EQ(reply->finish_reason, "tool_use");
  json body = fake.message_bodies().at(0);
  EXPECT_EQ(body["tool_choice"], json({{"name", "faq"}, {"type", "tool"}}));
}

TEST(AnthropicClient, StreamEndingsAndErrorEvents) {
  struct Case {
    std::vector<std::string> events;
    std::optional<AiError> error;
  };
  AnthropicUsage usage{5, 0, 0, 0};
  const Case cases[] = {
      {{AnthropicFake::message_start(usage), AnthropicFake::message_delta("max_tokens", 40)},
       std::nullopt},
      {{AnthropicFake::message_start(usage), AnthropicFake::message_delta("end_turn", 1)},
       AiError::bad_output("the model returned an empty reply")},
      {{AnthropicFake::message_start(usage), AnthropicFake::text_delta(0, "partial"),
        AnthropicFake::error_event("overloaded_error", "Overloaded"),
        AnthropicFake::text_delta(0, "never read")},
       AiError::provider("Overloaded")},
      {{AnthropicFake::error_event("rate_limit_error", "slow down")},
       AiError::rate_limited(std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.events.back());
    AnthropicFake fake;
    fake.reply_events(c.events);
    AnthropicClient client = client_for(fake);
    auto reply = client.complete(text_request(), {}, {});
    if (c.error) {
      ASSERT_FALSE(reply);
      EXPECT_EQ(reply.error(), *c.error);
    } else {
      ASSERT_TRUE(reply) << fmt_ai_error(reply.error());
      EXPECT_EQ(reply->text, "");
      EXPECT_EQ(reply->finish_reason, "max_tokens");
      EXPECT_EQ(reply->usage, (TokenUsage{5, 40, 0, 0}));
    }
  }
}

TEST(AnthropicClient, TemperatureRefusalRetriesOnceAndIsRemembered) {
  AnthropicFake fake;
  fake.reply_error(400, "invalid_request_error", "temperature: not supported for this model");
  fake.reply_text({"ok"});
  fake.reply_text({"again"});
  AnthropicClient client = client_for(fake);
  ASSERT_TRUE(client.complete(text_request(), {}, {}));
  EXPECT_FALSE(client.temperature_accepted());
  ASSERT_TRUE(client.complete(text_request(), {}, {}));
  auto bodies = fake.message_bodies();
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_TRUE(bodies[0].contains("temperature"));
  EXPECT_FALSE(bodies[1].contains("temperature"));
  EXPECT_FALSE(bodies[2].contains("temperature"));

  // A second temperature refusal is final.
  AnthropicFake twice;
  twice.reply_error(400, "invalid_request_error", "temperature is not allowed");
  twice.reply_error(400, "invalid_request_error", "temperature is still not allowed");
  AnthropicClient other = client_for(twice);
  auto reply = other.complete(text_request(), {}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), AiError::rejected("temperature is still not allowed"));
  EXPECT_EQ(twice.message_requests().size(), 2u);
}

TEST(AnthropicClient, WorkspaceRefusalGivesTheSentence) {
  for (int status : {400, 401}) {
    SCOPED_TRACE(status);
    AnthropicFake fake;
    fake.reply_error(status, "invalid_request_error",
                     "anthropic-workspace-id header is required for this API key");
    AnthropicClient client = client_for(fake);
    auto reply = client.complete(text_request(), {}, {});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind(), AiError::Kind::rejected);
    EXPECT_TRUE(reply.error().text().starts_with("this Anthropic key is not tied to a workspace."));
    EXPECT_EQ(fake.message_requests().size(), 1u);
  }
}

TEST(AnthropicClient, ModelListFirstPageInOrder) {
  AnthropicFake fake;
  fake.server().on({"GET", "/v1/models"}, [](const peers::RecordedRequest&) {
    return peers::Reply::json(
        200, R"({"data":[{"id":"b"},{"type":"model"},{"id":"a"}],"has_more":true})");
  });
  AnthropicClient client = client_for(fake);
  EXPECT_EQ(client.list_models(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(fake.server().requests().size(), 1u);  // no further page

  AnthropicFake empty;
  empty.server().on({"GET", "/v1/models"},
                    [](const peers::RecordedRequest&) { return peers::Reply::json(200, "{}"); });
  AnthropicClient none = client_for(empty);
  EXPECT_EQ(none.list_models(), std::vector<std::string>{});
}

TEST(AnthropicClient, KeyWithALineBreakIsNeverSent) {
  AnthropicFake fake;
  AnthropicClient client = client_for(fake, "sk-ant-1\r\nX-Injected: yes");
  auto reply = client.complete(text_request(), {}, {});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(),
            AiError::unreachable("a request header holds a character it cannot carry"));
  EXPECT_TRUE(fake.server().requests().empty());
}

}  // namespace anthropic_test
}  // namespace quillory::ai
