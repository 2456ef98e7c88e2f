// The Anthropic key split, request body and stream events, without a server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/anthropic.hpp"
#include "util/json_write.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

EnvFn workspace_env(std::optional<std::string> value) {
  return [value](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == kAnthropicWorkspaceEnv) return value;
    return std::nullopt;
  };
}

SseEvent data(std::string text) { return {std::move(text), std::nullopt}; }

TEST(AnthropicKey, SplitTable) {
  struct Case {
    const char* stored;
    std::optional<std::string> env;
    const char* key;
    std::optional<std::string> workspace;
  };
  const Case cases[] = {
      {" sk-ant-1 | wrk_9 ", "wrk_env", "sk-ant-1", "wrk_9"},
      {"sk-ant-1|", "wrk_env", "sk-ant-1", std::nullopt},  // a bar: never the environment
      {"sk|a|b", std::nullopt, "sk", "a|b"},
      {" sk-ant-2 ", "wrk_env", "sk-ant-2", "wrk_env"},
      {"sk-ant-2", "", "sk-ant-2", std::nullopt},
      {"sk-ant-2", std::nullopt, "sk-ant-2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    AnthropicKey key = split_anthropic_key(c.stored, workspace_env(c.env));
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.workspace, c.workspace);
  }
}

TEST(AnthropicBody, GoldenWithCacheMarkToolAndPicture) {
  ChatRequest request;
  request.system = " Be exact. ";
  request.messages = {{Role::user, {TextPart{"Look"}, ImagePart{"QUJD"}}},
                      {Role::assistant, {TextPart{"ok"}}}};
  request.schema =
      ChatSchema{"faq", std::make_shared<const json>(json::parse(R"({"type":"object"})"))};
  request.temperature = 0.3f;
  request.max_tokens = 64;
  request.light = true;  // not used by this client
  EXPECT_EQ(util::write_json(build_anthropic_body("claude-x", request, true)),
            R"({"max_tokens":64,"messages":[{"content":[{"text":"Look","type":"text"},{"source":)"
            R"({"data":"QUJD","media_type":"image/jpeg","type":"base64"},"type":"image"}],"role":)"
            R"("user"},{"content":[{"text":"ok","type":"text"}],"role":"assistant"}],"model":)"
            R"("claude-x","stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":)"
            R"(" Be exact. ","type":"text"}],"temperature":0.30000001192092896,"tool_choice":)"
            R"({"name":"faq","type":"tool"},"tools":[{"description":"Return the result in this )"
            R"(exact structure.","input_schema":{"type":"object"},"name":"faq"}]})");

  request.system = " \n ";
  request.schema.reset();
  json plain = build_anthropic_body("claude-x", request, false);
  EXPECT_FALSE(plain.contains("system"));
  EXPECT_FALSE(plain.contains("temperature"));
  EXPECT_FALSE(plain.contains("tools"));
  EXPECT_FALSE(plain.contains("tool_choice"));
}

TEST(AnthropicEvents, TextAndToolPiecesJoinAndUsageCombines) {
  AnthropicStreamState state;
  std::vector<std::string> pieces;
  DeltaFn on_delta = [&](std::string_view p) { pieces.emplace_back(p); };
  const char* events[] = {
      R"({"type":"message_start","message":{"usage":{"input_tokens":25,"cache_read_input_tokens":7,"cache_creation_input_tokens":3,"output_tokens":1}}})",
      R"({"type":"ping"})",
      "not json",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"{\"a\":"}})",
      R"({"type":"content_block_delta","delta":{"type":"text_delta","text":""}})",
      R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"1}"}})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":15}})",
      R"({"type":"message_delta","delta":{}})",  // no usage: output kept
  };
  for (const char* e : events)
    EXPECT_EQ(parse_anthropic_event(state, data(e), on_delta), std::nullopt);
  EXPECT_EQ(state.text, R"({"a":1})");
  EXPECT_EQ(pieces, (std::vector<std::string>{R"({"a":)", "1}"}));
  EXPECT_EQ(state.stop_reason, "tool_use");
  EXPECT_EQ(state.usage, (TokenUsage{25, 15, 7, 3}));

  // A later message_start without cache counts sets them to 0.
  parse_anthropic_event(
      state, data(R"({"type":"message_start","message":{"usage":{"input_tokens":2}}})"), on_delta);
  EXPECT_EQ(state.usage, (TokenUsage{2, 15, 0, 0}));
}

TEST(AnthropicEvents, ErrorEventTable) {
  struct Case {
    const char* data;
    AiError error;
  };
  const Case cases[] = {
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       AiError::provider("Overloaded")},
      {R"({"type":"error","error":{"type":"api_error","message":"boom"}})",
       AiError::provider("boom")},
      {R"({"type":"error","error":{"type":"authentication_error","message":"bad key"}})",
       AiError::auth("bad key")},
      {R"({"type":"error","error":{"type":"permission_error","message":"no"}})",
       AiError::auth("no")},
      {R"({"type":"error","error":{"type":"rate_limit_error","message":"slow"}})",
       AiError::rate_limited(std::nullopt)},
      {R"({"type":"error","error":{"type":"invalid_request_error","message":"bad"}})",
       AiError::rejected("bad")},
      {R"({"type":"error","error":{"type":"overloaded_error","message":7}})",
       AiError::provider("stream error")},
      {R"({"type":"error","error":{"type":"overloaded_error","message":""}})",
       AiError::provider("")},
      {R"({"type":"error"})", AiError::rejected("stream error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    AnthropicStreamState state;
    EXPECT_EQ(parse_anthropic_event(state, data(c.data), {}), c.error);
  }
}

TEST(AnthropicErrors, WorkspaceHeaderRefusalBecomesTheSentence) {
  AiError named = anthropic_workspace_error(
      AiError::auth("anthropic-workspace-id header is required for this key"));
  EXPECT_EQ(named.kind(), AiError::Kind::rejected);
  EXPECT_EQ(named.text(),
            "this Anthropic key is not tied to a workspace. Create a new key inside a workspace in "
            "the Anthropic Console (Settings \u2192 API keys), or enter the key as "
            "key|workspace-id");
  EXPECT_EQ(named.text().size(), 169u);
  AiError capitals = AiError::rejected("Anthropic-Workspace-Id missing");
  EXPECT_EQ(anthropic_workspace_error(capitals), capitals);
}

}  // namespace
}  // namespace quillory::ai
