/*
 * Runs model-style replies through the coercion step that bends JSON towards a schema, and checks
 * where it acts and where it holds back. Slips with one possible reading, such as a number in
 * quotes or a key in another case, must be mended; ambiguous or unreadable values must come back
 * untouched. The last test uses the section schema itself and hands the result to the validator,
 * the same order in which the two steps complement each other.
 */
#include "writing/coerce.hpp"

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "writing/schema.hpp"
#include "writing/validate.hpp"

namespace quillory::writing {
namespace coerce_test {

using nlohmann::json;

// A closed object of each kind of member the reply schemas use.
const json kSchema = json::parse(R"({
  "type": "object", "additionalProperties": false,
  "required": ["startMs", "score", "done", "keyPoints", "frame_type", "faq"],
  "properties": {
    "startMs": {"type": "integer"},
    "score": {"type": "number"},
    "done": {"type": "boolean"},
    "keyPoints": {"type": "array", "items": {"type": "string"}},
    "frame_type": {"type": "string"},
    "faq": {"type": "array", "items": {"type": "object", "additionalProperties": false,
            "required": ["question"], "properties": {"question": {"type": "string"}}}}
  }})");

// The one result that all rows of the next test must reach, however their reply is spelled.
const json kReply = json::parse(
    R"({"startMs":12,"score":0.5,"done":true,"keyPoints":["one"],"frame_type":"slide",
        "faq":[{"question":"Q?"}]})");

TEST(CoerceToSchema, WhatHasOneMeaningBecomesWhatTheSchemaAsks) {
  struct Case {
    std::string_view name;
    std::string reply;
  };
  // Coercion goes by the schema's type at each place: " 12 " becomes 12 where an integer is asked
  // and "True" becomes true for a boolean. For the array "keyPoints", a bare "one" is wrapped to
  // ["one"], while the string "[\"one\"]" is parsed as JSON. Key repair and the removal of unnamed
  // keys reach into the objects inside "faq" as well.
  for (const Case& c : std::to_array<Case>({
           {"as asked", kReply.dump()},
           {"numbers and a boolean as strings",
            R"({"startMs":" 12 ","score":"0.5","done":"True","keyPoints":["one"],
                "frame_type":"slide","faq":[{"question":"Q?"}]})"},
           {"keys in another case",
            R"({"StartMs":12,"SCORE":0.5,"Done":true,"keypoints":["one"],"Frame_Type":"slide",
                "faq":[{"Question":"Q?"}]})"},
           {"spaces and hyphens for underscores",
            R"({"startMs":12,"score":0.5,"done":true,"keyPoints":["one"],"frame type":"slide",
                "faq":[{"question":"Q?"}]})"},
           {"single values for one-element lists",
            R"({"startMs":12,"score":0.5,"done":true,"keyPoints":"one","frame-type":"slide",
                "faq":{"question":"Q?"}})"},
           {"keys the schema does not name",
            R"({"startMs":12,"score":0.5,"done":true,"keyPoints":["one"],"frame_type":"slide",
                "faq":[{"question":"Q?","confidence":"high"}],"note":"extra"})"},
           {"JSON held in strings",
            R"({"startMs":12,"score":0.5,"done":true,"keyPoints":"[\"one\"]","frame_type":"slide",
                "faq":"[{\"question\":\"Q?\"}]"})"},
       })) {
    EXPECT_EQ(coerce_to_schema(json::parse(c.reply), kSchema), kReply) << c.name;
  }
}

TEST(CoerceToSchema, WhatHasNoSingleMeaningStaysForTheRepairTurn) {
  struct Case {
    std::string_view name;
    json value;
    json schema;
  };
  const json number{{"type", "number"}};
  const json list{{"type", "array"}, {"items", number}};
  // Both properties differ only in the separator, so a key such as "A B" matches the two equally
  // and can't be assigned to either.
  const json two_forms = json::parse(
      R"({"type":"object","properties":{"a_b":{"type":"string"},"a-b":{"type":"string"}}})");
  const json one_key =
      json::parse(R"({"type":"object","properties":{"keyPoints":{"type":"string"}}})");
  // In each row guessing would lose or invent something: the unit in "12 ms", the missing end of
  // "[1, 2", or one of the two values competing for "keyPoints". The last row shows that an object
  // which isn't closed keeps keys the schema doesn't name.
  for (const Case& c : std::to_array<Case>({
           {"a word for a number", "twelve", number},
           {"a number with a unit", "12 ms", number},
           {"null for a list", nullptr, list},
           {"broken JSON for a list", "[1, 2", json{{"type", "array"}}},
           {"a list for an object", "[1]", json{{"type", "object"}}},
           {"a list of types", "{}", json{{"type", {"object", "null"}}}},
           {"a key two properties share a form with", json{{"A B", "x"}}, two_forms},
           {"two keys for one property", json{{"KeyPoints", "x"}, {"keypoints", "y"}}, one_key},
           {"an open object keeps its other keys", json{{"other", 1}},
            json{{"type", "object"}, {"properties", json::object()}}},
       })) {
    // The input itself is the expected value, so even a partial repair fails the row.
    EXPECT_EQ(coerce_to_schema(c.value, c.schema), c.value) << c.name;
  }
  // Beside the exact key, another form of it is a key the schema does not name.
  json closed = one_key;
  // Closing the object is what lets the second spelling be dropped: the exact key keeps its value
  // "x", and "KeyPoints" is then just a surplus key.
  closed["additionalProperties"] = false;
  EXPECT_EQ(coerce_to_schema(json{{"keyPoints", "x"}, {"KeyPoints", "y"}}, closed),
            json({{"keyPoints", "x"}}));
}

TEST(CoerceToSchema, AnAlternativeIsTakenOnlyWhenExactlyOneFits) {
  // The section schema is built for a given list of frame ids; one is enough, as the reply has no
  // figure.
  const std::array<std::string, 1> frames = {"f1"};
  const json schema = section_schema(frames);
  // Each block is a different case. The first needs its keys mended, the second its single item
  // wrapped in a list, the third is an object held in a string, and the fourth has a kind that no
  // alternative knows. The quote is held in a string too, with its time as a string inside that.
  const json reply = json::parse(R"({
    "Heading": "H",
    "blocks": [{"Kind": "paragraph", "Text": "x"}, {"kind": "list", "items": "only"},
               "{\"kind\":\"paragraph\",\"text\":\"held\"}", {"kind": "unknown", "text": "y"}],
    "quote": "{\"text\":\"q\",\"timestampMs\":\"1\"}", "extra": [1]})");
  // Repairs are made place by place: the fourth block stays as it came without stopping the work
  // on its neighbours, on the quote or on the unnamed "extra" key.
  const json out = coerce_to_schema(reply, schema);
  EXPECT_EQ(out, json::parse(R"({
    "heading": "H",
    "blocks": [{"kind": "paragraph", "text": "x"}, {"kind": "list", "items": ["only"]},
               {"kind": "paragraph", "text": "held"}, {"kind": "unknown", "text": "y"}],
    "quote": {"text": "q", "timestampMs": 1}})"));
  // The block no alternative takes is left for the validator to name.
  EXPECT_TRUE(schema_errors(schema, out).has_value());
}

}  // namespace coerce_test
}  // namespace quillory::writing
