// The OpenAI-style request body, request form and stream chunks, without a server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/openai.hpp"
#include "util/json_read.hpp"
#include "util/json_write.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

// Tests the request and stream logic by direct calls, with no network. A RequestForm holds the
// choices that differ between servers: the name of the token limit, the temperature, the response
// format and the reasoning effort. initial_request_form derives it from config and environment,
// build_openai_body turns it and a ChatRequest into JSON, and adjust_request_form edits it in
// place after a refusal. The form ladder and the chunk test each carry one object through all
// their calls, so the order of their steps matters.
EnvFn env_with(std::optional<std::string> effort) {
  return [effort](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == kReasoningEffortEnv) return effort;
    return std::nullopt;
  };
}

ChatSchema schema_of(const char* name, const char* text) {
  return {name, std::make_shared<const json>(json::parse(text))};
}

// The comparison is on exact text, which works because nlohmann's json keeps object keys sorted. A
// message with a picture becomes an array of parts, while one with texts alone becomes a single
// string joined by newlines, so "a" and "b" give "a\nb".
TEST(OpenAiBody, GoldenWithPictureJoinedTextsSchemaAndTemperature) {
  ChatRequest request;
  request.system = "  Be brief.\n";
  request.messages = {{Role::user, {TextPart{"Look"}, ImagePart{"QUJD"}}},
                      {Role::assistant, {TextPart{"a"}, TextPart{"b"}}}};
  request.schema = schema_of("faq", R"({"type":"object"})");
  // The float is widened to double before it is written, so the body shows 0.30000001192092896,
  // the float nearest to 0.3, and not 0.3.
  request.temperature = 0.3f;
  request.max_tokens = 100;
  EXPECT_EQ(util::write_json(build_openai_body("gpt-4o", request, RequestForm{})),
            R"({"max_tokens":100,"messages":[{"content":"Be brief.","role":"system"},)"
            R"({"content":[{"text":"Look","type":"text"},{"image_url":{"url":"data:image/jpeg;)"
            R"(base64,QUJD"},"type":"image_url"}],"role":"user"},{"content":"a\nb","role":)"
            R"("assistant"}],"model":"gpt-4o","response_format":{"json_schema":{"name":"faq",)"
            R"("schema":{"type":"object"},"strict":true},"type":"json_schema"},"stream":true,)"
            R"("stream_options":{"include_usage":true},"temperature":0.30000001192092896})");
}

TEST(OpenAiBody, SystemMessageAndResponseFormatFollowTheForm) {
  ChatRequest request;
  request.system = "   ";
  request.messages = {{Role::user, {TextPart{"hi"}}}};
  request.max_tokens = 5;
  // Set on purpose although the form turns temperature off: its absence from the body then proves
  // that the form wins over the request.
  request.temperature = 0.5f;

  RequestForm form;
  form.max_completion_tokens = true;
  form.send_temperature = false;
  json plain = build_openai_body("m", request, form);
  EXPECT_EQ(plain["messages"].size(), 1u);  // no system message for blank text
  EXPECT_EQ(plain["messages"][0]["content"], "hi");
  EXPECT_EQ(plain["max_completion_tokens"], 5);
  EXPECT_FALSE(plain.contains("max_tokens"));
  EXPECT_FALSE(plain.contains("temperature"));
  EXPECT_FALSE(plain.contains("response_format"));

  // The key order and spacing here differ from the expected prompt, which shows that the schema is
  // written out again in compact, sorted form and not copied as typed.
  request.schema = schema_of("s", R"({"type": "object", "required": ["a"]})");
  form.response_mode = ResponseMode::json_object;
  json object_mode = build_openai_body("m", request, form);
  // The system text is still blank, so the schema instruction alone makes up the system message.
  EXPECT_EQ(object_mode["messages"][0]["content"],
            "Reply with a single JSON object that conforms to this JSON Schema, and nothing "
            "else:\n{\"required\":[\"a\"],\"type\":\"object\"}");
  EXPECT_EQ(object_mode["response_format"], json({{"type", "json_object"}}));

  // With this mode the prompt is the one place that carries the schema. The caller's own system
  // text comes first, separated from the instruction by a blank line.
  form.response_mode = ResponseMode::prompt_only;
  request.system = "Rules.";
  json prompt_only = build_openai_body("m", request, form);
  EXPECT_FALSE(prompt_only.contains("response_format"));
  EXPECT_EQ(prompt_only["messages"][0]["content"],
            "Rules.\n\nReply with a single JSON object that conforms to this JSON Schema, and "
            "nothing else:\n{\"required\":[\"a\"],\"type\":\"object\"}");
}

TEST(OpenAiBody, ReasoningEffortTable) {
  struct Case {
    std::optional<std::string> env;
    const char* model;
    bool cloud;
    bool light;
    uint32_t max_tokens;
    std::optional<std::string> effort;  // sent, or none
    uint64_t limit;
  };
  // Effort raises the limit so that reasoning does not use up the room for the answer: low adds
  // 2000, medium 6000 and high 12000, so 1500 with "high" gives 13500. "minimal" adds nothing. The
  // "omni-x" row shows that a leading "o" does not by itself make a reasoning model.
  const Case cases[] = {
      {"medium", "gpt-5-mini", true, false, 1000, "medium", 7000},
      {"high", "gpt-5", true, false, 1500, "high", 13500},
      {"low", "o3-mini", true, false, 100, "low", 2100},
      {"High", "gpt-5", true, false, 100, "minimal", 100},  // exact spelling only
      {std::nullopt, "o1", true, false, 100, "minimal", 100},
      {"high", "gpt-5", true, true, 100, "minimal", 100},  // light: least effort, no extra
      {"medium", "gpt-5-mini", false, false, 100, std::nullopt, 100},  // a local server
      {"medium", "gpt-4o", true, false, 100, std::nullopt, 100},
      {"medium", "omni-x", true, false, 100, std::nullopt, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.env.value_or("<unset>"));
    OpenAiConfig config{.id = "p",
                        .base_url = "x",
                        .model = c.model,
                        .is_cloud = c.cloud,
                        .max_completion_tokens = true};
    // The environment is passed in as a function, so a variable set on the machine running the
    // tests cannot change the result.
    RequestForm form = initial_request_form(config, env_with(c.env));
    ChatRequest request;
    request.max_tokens = c.max_tokens;
    request.light = c.light;
    json body = build_openai_body(c.model, request, form);
    if (c.effort) {
      EXPECT_EQ(body.value("reasoning_effort", ""), *c.effort);
    } else {
      // No effort means that the key is missing altogether, not sent as null or as an empty
      // string.
      EXPECT_FALSE(body.contains("reasoning_effort"));
    }
    EXPECT_EQ(body["max_completion_tokens"], c.limit);
  }
}

// The form is never reset between steps, so each expected change depends on the ones before it.
// Moving or inserting a step can alter the results of later ones.
TEST(OpenAiForm, LadderStepsInOrder) {
  RequestForm form;
  form.reasoning_effort = "minimal";
  // Each step: the refusal text, whether the request has a schema, whether
  // the form changes.
  struct Step {
    const char* message;
    bool schema;
    bool changes;
  };
  // Matching ignores case, as the upper-case parameter name shows. The first text names both
  // limits, and the current form decides the direction of the flip. When the refusal lists allowed
  // efforts, one of them replaces "minimal", here "none"; without a list the effort is dropped.
  const Step steps[] = {
      {"Unsupported parameter: 'max_tokens'. Use 'max_completion_tokens' instead.", false, true},
      {"Unsupported parameter: 'MAX_COMPLETION_TOKENS'", false, true},  // flips back
      {"reasoning_effort 'minimal' is not supported; use one of: none, low", false, true},
      {"Unsupported value: reasoning_effort", false, true},  // removed
      {"reasoning_effort unknown", false, false},            // nothing left to remove
      {"temperature must be 1", false, true},
      {"invalid schema for response_format", false, false},  // no schema in the request
      {"Invalid schema for response_format", true, true},
      {"json_schema is not supported", true, true},
      {"schema again", true, false},  // already prompt-only
      {"something else entirely", true, false},
  };
  std::vector<RequestForm> seen;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.message);
    // adjust_request_form edits its argument, so a copy is needed to show that a false result
    // leaves the form untouched.
    RequestForm before = form;
    EXPECT_EQ(adjust_request_form(form, s.message, s.schema), s.changes);
    if (!s.changes) {
      EXPECT_EQ(form, before);
    }
    seen.push_back(form);
  }
  // seen[i] is the form after steps[i], so these indices must shift along with the table.
  EXPECT_TRUE(seen[0].max_completion_tokens);
  EXPECT_FALSE(seen[1].max_completion_tokens);
  EXPECT_EQ(seen[2].reasoning_effort, "none");
  EXPECT_EQ(seen[3].reasoning_effort, std::nullopt);
  EXPECT_FALSE(seen[5].send_temperature);
  EXPECT_EQ(seen[7].response_mode, ResponseMode::json_object);
  EXPECT_EQ(seen[8].response_mode, ResponseMode::prompt_only);
}

TEST(OpenAiChunk, ContentFinishUsageAndErrors) {
  OpenAiStreamState state;
  std::vector<std::string> pieces;
  DeltaFn on_delta = [&](std::string_view p) { pieces.emplace_back(p); };

  // This end marker is not valid JSON, so it has to be recognised before parsing; otherwise it
  // would be reported as a bad chunk, like "{oops" below.
  EXPECT_EQ(parse_openai_chunk(state, "[DONE]", on_delta), std::nullopt);
  EXPECT_EQ(
      parse_openai_chunk(state, R"({"choices":[{"delta":{"content":"He"},"finish_reason":null}]})",
                         on_delta),
      std::nullopt);
  // Empty content must not reach the callback, which is why pieces holds two entries after three
  // content chunks.
  EXPECT_EQ(parse_openai_chunk(state, R"({"choices":[{"delta":{"content":""}}]})", on_delta),
            std::nullopt);
  EXPECT_EQ(
      parse_openai_chunk(state, R"({"choices":[{"delta":{"content":"y"},"finish_reason":"stop"}]})",
                         on_delta),
      std::nullopt);
  // Usage comes in a chunk whose choices are empty, so it has to be read even when there is no
  // delta.
  parse_openai_chunk(state,
                     R"({"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":5,)"
                     R"("prompt_tokens_details":{"cached_tokens":4}}})",
                     on_delta);
  // A null usage keeps the counts already stored; the check below still expects 10, 5 and 4.
  parse_openai_chunk(state, R"({"choices":[],"usage":null})", on_delta);
  EXPECT_EQ(state.text, "Hey");
  EXPECT_EQ(pieces, (std::vector<std::string>{"He", "y"}));
  EXPECT_EQ(state.finish_reason, "stop");
  EXPECT_EQ(state.usage, (TokenUsage{10, 5, 4, 0}));

  // Neither a negative number nor 2.0 is accepted as a count, so both become 0. The cached count
  // of 4 goes too, because this usage object does not mention it.
  parse_openai_chunk(state, R"({"usage":{"prompt_tokens":-1,"completion_tokens":2.0}})", on_delta);
  EXPECT_EQ(state.usage, (TokenUsage{0, 0, 0, 0}));  // replaced as a whole

  auto bad = parse_openai_chunk(state, "{oops", on_delta);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind(), AiError::Kind::bad_output);
  // The expected text is built from the parser's own message, so a change in its wording does not
  // break this test.
  EXPECT_EQ(bad->text(), "bad stream chunk: " + util::parse_json_value("{oops").error().text());

  EXPECT_EQ(parse_openai_chunk(state, R"({"error":{"message":"overloaded"}})", on_delta),
            AiError::provider("overloaded"));
  EXPECT_EQ(parse_openai_chunk(state, R"({"error":null,"choices":[]})", on_delta), std::nullopt);
}

TEST(OpenAiModels, IdsAreStringsInOrder) {
  // Entries that are not objects, or whose id is missing or not a string, are skipped without
  // failing the list. The server's order is kept here; sorting shows up in the client's
  // list_models.
  EXPECT_EQ(read_openai_model_ids(json::parse(R"([{"id":"b"},{"id":3},"x",{"id":"a"},{}])")),
            (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(read_openai_model_ids(json::parse(R"({"id":"a"})")).empty());
}

}  // namespace
}  // namespace quillory::ai
