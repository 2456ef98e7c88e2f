// Gemini contents, schema conversion, stream chunks and model names, without a server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/gemini.hpp"
#include "util/json_write.hpp"

namespace quillory::ai {
namespace {

using nlohmann::json;

// The whole body is compared as one string, so a change in key order, number format or an extra
// field fails here. The schema's name "faq" and its additionalProperties are absent from the
// expected text: the first has no place in the body and the second is dropped.
TEST(GeminiBody, GoldenWithRolesInlineDataSchemaAndSystem) {
  ChatRequest request;
  request.system = "Be exact.\n";
  // The assistant role comes out as "model". The last message has no parts and must still give an
  // entry, with an empty parts array, rather than vanish from the conversation.
  request.messages = {{Role::user, {TextPart{"Look"}, ImagePart{"QUJD"}}},
                      {Role::assistant, {TextPart{"ok"}}},
                      {Role::user, {}}};
  request.schema = ChatSchema{
      "faq",
      std::make_shared<const json>(json::parse(
          R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}}})"))};
  // A float has no exact 0.3. Widened to double for JSON it prints as 0.30000001192092896, which
  // is why the expected text holds that number.
  request.temperature = 0.3f;
  request.max_tokens = 64;
  EXPECT_EQ(util::write_json(build_gemini_body(request)),
            R"({"contents":[{"parts":[{"text":"Look"},{"inline_data":{"data":"QUJD","mime_type":)"
            R"("image/jpeg"}}],"role":"user"},{"parts":[{"text":"ok"}],"role":"model"},{"parts":)"
            R"([],"role":"user"}],"generationConfig":{"maxOutputTokens":64,"responseMimeType":)"
            R"("application/json","responseSchema":{"properties":{"a":{"type":"string"}},"type":)"
            R"("object"},"temperature":0.30000001192092896},"systemInstruction":{"parts":[{"text":)"
            R"("Be exact.\n"}]}})");

  // A system text of blanks alone counts as none, so no systemInstruction is written. With schema
  // and temperature reset too, generationConfig shrinks to the token limit.
  request.system = "  ";
  request.schema.reset();
  request.temperature.reset();
  json plain = build_gemini_body(request);
  EXPECT_FALSE(plain.contains("systemInstruction"));
  EXPECT_EQ(plain["generationConfig"], json({{"maxOutputTokens", 64}}));
}

// The same word can be a keyword or a property name. "title" and "default" go where they annotate
// a schema but stay as keys under "properties", and "title" also stays in "required".
TEST(GeminiSchema, DropsRenamesAndKeepsPropertyNames) {
  json schema = json::parse(R"({
    "$schema": "https://json-schema.org/draft/2020-12/schema", "$id": "x", "title": "Reply",
    "type": "object", "additionalProperties": false, "required": ["title", "mode"],
    "properties": {
      "title": {"type": "string", "title": "Heading", "default": "x"},
      "default": {"type": "integer", "minimum": 0},
      "mode": {"const": "fast"},
      "either": {"oneOf": [{"type": "string"}, {"type": "object", "additionalProperties": false}]}
    }})");
  // A const turns into an enum of one value, and oneOf into anyOf. The rewrite also reaches the
  // branches: the object inside "either" loses its additionalProperties.
  EXPECT_EQ(gemini_schema(schema), json::parse(R"({
    "type": "object", "required": ["title", "mode"],
    "properties": {
      "title": {"type": "string"},
      "default": {"type": "integer", "minimum": 0},
      "mode": {"enum": ["fast"]},
      "either": {"anyOf": [{"type": "string"}, {"type": "object"}]}
    }})"));
}

TEST(GeminiChunk, TextFinishUsageBlockAndError) {
  // One state takes in the chunks in turn, so text, finish reason and usage build up across calls.
  GeminiStreamState state;
  std::vector<std::string> pieces;
  DeltaFn on_delta = [&](std::string_view p) { pieces.emplace_back(p); };
  // Of four parts only two produce a delta: the empty text and the part without text are passed
  // over. A nullopt result means that the chunk held no error.
  EXPECT_EQ(parse_gemini_chunk(
                state,
                R"({"candidates":[{"content":{"parts":[{"text":"He"},{"text":""},)"
                R"({"inlineData":{}},{"text":"l"}]}}],"usageMetadata":)"
                R"({"promptTokenCount":9,"candidatesTokenCount":2,"cachedContentTokenCount":4}})",
                on_delta),
            std::nullopt);
  EXPECT_EQ(
      parse_gemini_chunk(
          state, R"({"candidates":[{"content":{"parts":[{"text":"lo"}]},"finishReason":"STOP"}]})",
          on_delta),
      std::nullopt);
  EXPECT_EQ(state.text, "Hello");
  EXPECT_EQ(pieces, (std::vector<std::string>{"He", "l", "lo"}));
  EXPECT_EQ(state.finish_reason, "STOP");
  // The second chunk carries no usage, so the counts of the first must survive it: 9 prompt, 2
  // candidate and 4 cached tokens.
  EXPECT_EQ(state.usage, (TokenUsage{9, 2, 4, 0}));

  EXPECT_EQ(
      parse_gemini_chunk(state, R"({"promptFeedback":{"blockReason":"SAFETY"}})", on_delta),
      AiError::bad_output("the request was blocked by the provider's safety filter (SAFETY)"));
  EXPECT_EQ(parse_gemini_chunk(state, R"({"error":{"code":500,"message":"internal"}})", on_delta),
            AiError::provider("internal"));
  // A lone bracket is incomplete JSON. Only the start of the sentence is checked, as the rest is
  // left open here.
  auto bad = parse_gemini_chunk(state, "[", on_delta);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->text().starts_with("bad stream chunk: "));
}

TEST(GeminiModels, OnlyEntriesThatGenerateContent) {
  json models = json::parse(R"([
    {"name": "models/a", "supportedGenerationMethods": ["countTokens", "generateContent"]},
    {"name": "models/b", "supportedGenerationMethods": ["embedContent"]},
    {"name": "models/e", "supportedGenerationMethods": []},
    {"name": "models/models/c"},
    {"name": "models/", "supportedGenerationMethods": "generateContent"},
    {"name": 5},
    {"displayName": "no name"}
  ])");
  // A missing methods field, or one that isn't an array, keeps the entry, while an empty array
  // drops it. The prefix is removed repeatedly, so "models/models/c" gives "c" and "models/" gives
  // an empty name. Entries without a string name are left out.
  EXPECT_EQ(read_gemini_model_names(models), (std::vector<std::string>{"a", "c", ""}));
}

}  // namespace
}  // namespace quillory::ai
