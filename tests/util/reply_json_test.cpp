/*
 * Checks that a JSON value can be pulled out of a language model's reply despite fences, prose,
 * thinking blocks and small syntax slips. The lenient reader looks for a value that both closes
 * and reads; when there is none, it reports the error the strict reader gives for the same text. A
 * further helper finds where the value starts in a reply that was cut off.
 */
#include "util/reply_json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/json_read.hpp"

namespace quillory::util {
namespace reply_json_test {

using nlohmann::json;

// The raw string holds a backslash and an n, which the JSON parser turns into a real line break;
// dump() escapes it again, so the exact text below contains none.
const json kAnswer = json::parse(R"({"heading":"Sharing","items":["a","b"],"note":"x\ny"})");

TEST(ModelReply, TakesTheValueOutOfWhatModelsWrapAroundIt) {
  struct Case {
    std::string_view name;
    std::string text;
  };
  const std::string exact = kAnswer.dump();
  // Brackets in the thinking block, the comment and the prose must not be taken for the value's
  // own. "[final]" closes but is no JSON, so the search goes on to the object.
  for (const Case& c : std::to_array<Case>({
           {"exact", exact},
           {"code fence", "```json\n" + exact + "\n```"},
           {"bare fence, no line breaks", "```" + exact + "```"},
           {"sentences around", "Here is the JSON:\n" + exact + "\nHope this helps!"},
           {"think block with braces", "<think>maybe {\"heading\":1}?</think>\n" + exact},
           {"thinking block, then a fence", "<thinking>ok</thinking>```json\n" + exact + "```"},
           {"byte-order mark", "\xEF\xBB\xBF" + exact},
           {"trailing commas", R"({"heading":"Sharing","items":["a","b",],"note":"x\ny",})"},
           {"comments",
            "{// the title\n\"heading\":\"Sharing\", /* two [ */ \"items\":[\"a\","
            "\"b\"],\"note\":\"x\\ny\"}"},
           {"raw line break in a string",
            "{\"heading\":\"Sharing\",\"items\":[\"a\",\"b\"],"
            "\"note\":\"x\ny\"}"},
           {"a bracket in the prose first", "Answer [final]: " + exact},
       })) {
    auto value = parse_model_reply(c.text);
    ASSERT_TRUE(value) << c.name << ": " << value.error().text();
    EXPECT_EQ(*value, kAnswer) << c.name;
  }
  auto url = parse_model_reply("```\n{\"link\":\"https://a.example/b//c\"}\n```");
  ASSERT_TRUE(url);
  EXPECT_EQ((*url)["link"], "https://a.example/b//c");
}

TEST(ModelReply, WhatHoldsNoReadableValueFailsWithTheStrictError) {
  for (std::string_view text : {
           "I could not find anything to say.",
           "```json\n{\"heading\": \"Sharing\"\n```",  // never closes
           "{\"heading\": 'single quotes'}",
       }) {
    auto value = parse_model_reply(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().text(), parse_json_value(text).error().text()) << text;
  }
}

// The search must resume after the closing brace of the failed value. Resuming one character in
// would find the inner object first.
TEST(ModelReply, AValueThatClosesButDoesNotReadIsPassedOverWhole) {
  // Its inner object is not the answer; the next value is.
  auto value = parse_model_reply(R"({"outer": {"heading":"inner"}, oops} then {"heading":"real"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, json({{"heading", "real"}}));
}

TEST(ModelReply, TheStrictReaderStaysStrict) {
  for (std::string_view text : {"```json\n{}\n```", "\xEF\xBB\xBF{}", "{\"a\":1,}", "{} and more"})
    EXPECT_FALSE(parse_json_value(text)) << text;
}

TEST(ModelReply, ACutOffReplyIsReadFromItsValue) {
  // Nothing has to close: the result runs from the value's first brace to the end of the text, and
  // the braces in the thinking block are skipped.
  EXPECT_EQ(model_reply_from_value("<think>{x}</think>\n```json\n{\"facts\":[{\"a\""),
            "{\"facts\":[{\"a\"");
  EXPECT_EQ(model_reply_from_value("no value here"), "");
}

}  // namespace reply_json_test
}  // namespace quillory::util
