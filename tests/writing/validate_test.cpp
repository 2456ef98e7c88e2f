/*
 * Checks the reply validator against the project's own schemas and some written by hand. sample()
 * derives a valid reply from a schema, and collect_mutants() walks schema and reply together to
 * produce copies with one fault each and the path where that fault must be reported. The remaining
 * tests are tables that pin down the exact message texts, the order and limit of reported
 * violations, the borders between valid and invalid replies, and the answer to an unusable schema.
 * find_violations() gives the full list of violations, while schema_errors() turns it into one
 * text, or nothing for a valid reply.
 */
#include "writing/validate.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/json_write.hpp"
#include "writing/schema.hpp"

namespace quillory::writing {
namespace {

using nlohmann::json;

// The ids offered in the frame cases. Some expected messages quote them in this order, so a change
// here must be carried over to those texts.
const std::vector<std::string> kTwoIds = {"f00000500", "f00001000"};

struct NamedSchema {
  std::string_view name;
  json schema;
};

// Holds the schemas that describe whole replies. The bare string, tag and number schemas are left
// out: they would give only one or two mutants each, and the mutation test demands more than two
// per schema.
std::vector<NamedSchema> all_schemas() {
  return {{"faq", faq_schema()},
          {"facts", facts_schema()},
          {"picks", picks_schema()},
          {"extras", extras_schema()},
          {"topics", topics_schema()},
          {"keyword", keyword_schema()},
          {"outline", outline_schema()},
          {"section, no frames", section_schema({})},
          {"section, two frames", section_schema(kTwoIds)},
          {"section limited", section_schema_limited(kTwoIds, 9)},
          {"verdicts", verdicts_schema()},
          {"ground", ground_schema()},
          {"proofread", proofread_schema()},
          {"frame_pick", frame_pick_schema(kTwoIds)},
          {"frame_pick, no frames", frame_pick_schema({})},
          {"price_read", price_read_schema()},
          {"quote_check", quote_check_schema()},
          {"fast_article", fast_article_schema()},
          {"article_meta", article_meta_schema()},
          {"frame_locate", frame_locate_schema()},
          {"transcript_fix", transcript_fix_schema()}};
}

// A reply that satisfies `schema`, with every alternative of a list's items
// present once and the non-null form of a nullable value, so that the
// mutations below reach every node.
json sample(const json& schema) {
  // The enum comes before the type because such nodes carry both, and a plain "text" would not be
  // among the allowed values. front() must not be called on an empty enum, so the array branch
  // below stops before descending into one.
  if (auto e = schema.find("enum"); e != schema.end()) return e->front();
  // For the nullable quote the last alternative is the object, so the sample holds a real quote
  // whose members can be mutated.
  if (auto any = schema.find("anyOf"); any != schema.end()) return sample(any->back());
  const std::string& type = schema.at("type").get_ref<const std::string&>();
  if (type == "object") {
    json out = json::object();
    // Fills in each listed property, required or not, so the mutations can reach all of them.
    for (const auto& [name, sub] : schema.at("properties").items()) out[name] = sample(sub);
    return out;
  }
  if (type == "array") {
    json out = json::array();
    const json& items = schema.at("items");
    // The frame pick without frames allows no item at all, so the empty list is the only valid
    // reply there.
    if (auto e = items.find("enum"); e != items.end() && e->empty()) return out;
    if (auto any = items.find("anyOf"); any != items.end()) {
      // Item i is built from alternative i. For a section with two frames the list holds a
      // paragraph, a heading, a list and a figure at positions 0 to 3, which collect_mutants()
      // relies on when it pairs items with alternatives.
      for (const auto& alternative : *any) out.push_back(sample(alternative));
    } else {
      out.push_back(sample(items));
    }
    return out;
  }
  if (type == "string") return "text";
  // The sample sits exactly on the lower bound where there is one, so this also tests that the
  // bound itself is allowed: 1 for a ground entry, 0 for a proofread id, and 7 where no minimum is
  // set.
  if (type == "integer") return schema.contains("minimum") ? schema["minimum"] : json(7);
  if (type == "number") return 12.5;
  if (type == "boolean") return true;
  // Reached for the type "null", whose only value is null.
  return nullptr;
}

// A complete reply with one fault. `what` is used only to name the mutant in a failure trace.
struct Mutant {
  std::string what;
  json reply;
  std::string expected_path;
};

// Single mutations of `root` at and below the value at `path`, whose schema
// is `schema`. `inside_any` is the path of the nearest enclosing "anyOf",
// which reports the failures of its alternatives as one at its own value.
void collect_mutants(const json& root, const json& schema, const std::string& path,
                     const std::optional<std::string>& inside_any, std::vector<Mutant>& out) {
  // The path doubles as the expected report path and as a JSON pointer into the reply. Names are
  // appended without escaping, which works because the property names in all_schemas() contain
  // neither "/" nor "~".
  const json::json_pointer at(path);
  // Applies one change to a fresh copy of the whole reply, so mutants never add up. The expected
  // path is the node's own, unless an enclosing "anyOf" takes over the report.
  auto mutate = [&](const std::string& what, const std::string& own_path, auto change) {
    json copy = root;
    change(copy[at]);
    out.push_back({what + " at " + path, std::move(copy), inside_any.value_or(own_path)});
  };
  if (auto any = schema.find("anyOf"); any != schema.end()) {
    // sample() took the last alternative of a value that is not a list item.
    collect_mutants(root, any->back(), path, inside_any.value_or(path), out);
    return;
  }
  const std::string& type = schema.at("type").get_ref<const std::string&>();
  if (schema.contains("enum")) {
    // The replacement has the right type and is merely not in the list. A value of another type
    // would break "type" and "enum" at once, and the test expects a single violation.
    json stranger = type == "integer" ? json(999) : json("not-a-member");
    mutate("non-member", path, [&](json& v) { v = stranger; });
    return;
  }
  if (type == "object") {
    // A missing member has no value to point at, so the expected path is that of the object.
    // Removing "title" from the root, for example, is expected at the empty path.
    for (const auto& required : schema.at("required")) {
      auto name = required.get<std::string>();
      mutate("without " + name, path, [&](json& v) { v.erase(name); });
    }
    // The name occurs in none of the schemas, so it can only trip "additionalProperties".
    mutate("extra member", path, [](json& v) { v["zzUnexpected"] = 1; });
    mutate("list for object", path, [](json& v) { v = json::array(); });
    for (const auto& [name, sub] : schema.at("properties").items()) {
      collect_mutants(root, sub, path + "/" + name, inside_any, out);
    }
  } else if (type == "array") {
    mutate("object for list", path, [](json& v) { v = json::object(); });
    const json& items = schema.at("items");
    // The length comes from the sample, not from the schema. An empty list, as in the frame pick
    // without frames, therefore gets no item mutants and its empty enum is never visited.
    for (size_t i = 0; i < root[at].size(); ++i) {
      std::string child = path + "/" + std::to_string(i);
      if (auto any = items.find("anyOf"); any != items.end()) {
        // sample() put alternative i at position i.
        collect_mutants(root, (*any)[i], child, inside_any.value_or(child), out);
      } else {
        // Plain items hand on `inside_any` as it is. A text inside a list block is thus still
        // expected at the block, while a text in a top-level list is expected at its own index.
        collect_mutants(root, items, child, inside_any, out);
      }
    }
  } else if (type == "string") {
    mutate("number for text", path, [](json& v) { v = 5; });
  } else if (type == "integer" || type == "number") {
    mutate("text for number", path, [](json& v) { v = "5"; });
    if (auto m = schema.find("minimum"); m != schema.end()) {
      // One less than the bound stays an integer, so only "minimum" is broken: 0 becomes -1 and 1
      // becomes 0.
      mutate("below minimum", path, [&](json& v) { v = m->get<int64_t>() - 1; });
    }
  } else if (type == "boolean") {
    mutate("text for flag", path, [](json& v) { v = "true"; });
  }
}

TEST(ValidateReply, SampleRepliesPass) {
  for (const auto& s : all_schemas()) {
    SCOPED_TRACE(s.name);
    // The mutation test builds on this one. If a sample were invalid by itself, its mutants would
    // show that fault too and no longer have exactly one violation.
    EXPECT_EQ(schema_errors(s.schema, sample(s.schema)), std::nullopt);
  }
}

// Every single mutation of a valid reply gives exactly one violation, at the
// mutated value, the object that lacks or has the member, or the enclosing
// alternative.
TEST(ValidateReply, EverySingleMutationFailsAtItsPath) {
  for (const auto& s : all_schemas()) {
    SCOPED_TRACE(s.name);
    json valid = sample(s.schema);
    std::vector<Mutant> mutants;
    collect_mutants(valid, s.schema, "", std::nullopt, mutants);
    // Guards against a walk that silently finds nothing to change. The smallest schemas here give
    // four mutants: for keyword a missing member, an extra member, a list in place of the object,
    // and a number in place of the text.
    ASSERT_GT(mutants.size(), 2u);
    for (const auto& m : mutants) {
      SCOPED_TRACE(m.what);
      auto found = find_violations(s.schema, m.reply);
      // Both this and the size check must be fatal, because the lines after them read the result
      // and its first element.
      ASSERT_TRUE(found.has_value());
      ASSERT_EQ(found->size(), 1u) << schema_errors(s.schema, m.reply).value_or("");
      EXPECT_EQ((*found)[0].path, m.expected_path) << (*found)[0].message;
    }
  }
}

// A valid reply of `schema` with the member at `pointer` set to `value`
// (erased when `value` is discarded).
json with(const json& schema, const std::string& pointer, json value) {
  json reply = sample(schema);
  json::json_pointer at(pointer);
  // A discarded value is a marker distinct from JSON null, so null itself can still be set as a
  // value through the other branch.
  if (value.is_discarded()) {
    // Erasing goes through the parent: "/title" splits into the root object and the name "title".
    reply[at.parent_pointer()].erase(at.back());
  } else {
    // Assigning through the pointer creates a member that is not there yet, which is how "/note"
    // becomes an unexpected member.
    reply[at] = std::move(value);
  }
  return reply;
}

const json kErase = json::value_t::discarded;

// One region more than the six allowed. The text is used both as the reply and as the start of the
// expected message, so its members are sorted and without spaces, just as the validator prints
// values.
std::string seven_regions() {
  std::string out = "[";
  for (int i = 0; i < 7; ++i) {
    if (i > 0) out += ",";
    out += R"({"label":"face","x1":0,"x2":9,"y1":0,"y2":9})";
  }
  return out + "]";
}

struct MessageCase {
  std::string_view name;
  json schema;
  json reply;
  std::string text;
};

// The text must match to the last character, including the quoting: unexpected member names stand
// in single quotes, values and candidates in JSON form. The root's path is empty, which gives "(at
// )".
TEST(ValidateReply, MessagesOfEveryKeyword) {
  json two_extra = sample(article_meta_schema());
  // The members are added as "note", then "aside", but the message names 'aside' first, since JSON
  // objects keep their members sorted.
  two_extra["note"] = 1;
  two_extra["aside"] = 2;
  // A bound of one is needed for the singular "item". There is no "items" keyword, so the two
  // numbers break nothing but the length.
  json one_limit = json::parse(R"({"type":"array","maxItems":1})");
  // The enum rows cover how candidates are shortened: three are listed in full, while six become
  // the first two and "4 other candidates". The heading with level 2 appears twice. Inside a
  // section the "anyOf" hides the cause and blames the block, but checked against the heading form
  // alone it is reported at /level. The last row shows pointer escaping, where "/" becomes "~1"
  // and "~" becomes "~0", so a/b~c is printed as a~1b~0c.
  const auto cases = std::vector<MessageCase>{
      {"required", article_meta_schema(), with(article_meta_schema(), "/title", kErase),
       R"("title" is a required property (at ))"},
      {"one unexpected", article_meta_schema(), with(article_meta_schema(), "/note", "n"),
       "Additional properties are not allowed ('note' was unexpected) (at )"},
      {"two unexpected", article_meta_schema(), two_extra,
       "Additional properties are not allowed ('aside', 'note' were unexpected) (at )"},
      {"maxItems", frame_locate_schema(),
       with(frame_locate_schema(), "/regions", json::parse(seven_regions())),
       seven_regions() + " has more than 6 items (at /regions)"},
      {"maxItems of 1", one_limit, json::array({1, 2}), "[1,2] has more than 1 item (at )"},
      {"enum of three", frame_locate_schema(),
       with(frame_locate_schema(), "/regions/0/label", "hand"),
       R"("hand" is not one of "face", "webcam" or "other" (at /regions/0/label))"},
      {"bad level inside a block", section_schema({}),
       with(section_schema({}), "/blocks/1/level", 2),
       R"({"kind":"heading","level":2,"text":"text"} is not valid under any of the schemas )"
       R"(listed in the 'anyOf' keyword (at /blocks/1))"},
      {"enum of two", section_schema({})["properties"]["blocks"]["items"]["anyOf"][1],
       json::parse(R"({"kind":"heading","level":2,"text":"t"})"),
       "2 is not one of 3 or 4 (at /level)"},
      {"enum of six", facts_schema(), with(facts_schema(), "/verdicts/0/kind", "Fact"),
       R"("Fact" is not one of "fact", "step" or 4 other candidates (at /verdicts/0/kind))"},
      {"enum of one", tag_schema("list"), "quote", R"("quote" is not one of "list" (at ))"},
      {"enum of none", frame_pick_schema({}), json::parse(R"({"frameIds":["f1"]})"),
       R"("f1" is not one of [] (at /frameIds/0))"},
      {"minimum", frame_locate_schema(), with(frame_locate_schema(), "/regions/0/x1", -1),
       "-1 is less than the minimum of 0 (at /regions/0/x1)"},
      {"integer type", fast_article_schema(),
       with(fast_article_schema(), "/sections/0/factIds/0", 1.5),
       R"(1.5 is not of type "integer" (at /sections/0/factIds/0))"},
      {"null for text", keyword_schema(), json::parse(R"({"keyword":null})"),
       R"(null is not of type "string" (at /keyword))"},
      {"reply not an object", keyword_schema(), json::parse(R"(["keyword"])"),
       R"(["keyword"] is not of type "object" (at ))"},
      {"anyOf", section_schema(kTwoIds),
       with(section_schema(kTwoIds), "/blocks/0", json::parse(R"({"kind":"quote","text":"x"})")),
       R"({"kind":"quote","text":"x"} is not valid under any of the schemas listed in the )"
       R"('anyOf' keyword (at /blocks/0))"},
      {"pointer escapes", json::parse(R"({"properties":{"a/b~c":{"type":"string"}}})"),
       json::parse(R"({"a/b~c":1})"), R"(1 is not of type "string" (at /a~1b~0c))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The left side is an optional, which is never equal to a text while empty, so a reply that is
    // wrongly accepted fails the row as well.
    EXPECT_EQ(schema_errors(c.schema, c.reply), c.text);
  }
}

// Own problems of a node come before those of its members; the sixth and
// seventh violations are dropped without a mark.
TEST(ValidateReply, AtMostFiveViolationsInFixedOrder) {
  // The root has one extra member, the first topic has one extra and four members of the wrong
  // type, and the second topic lacks endMs: 1 + 5 + 1 = 7 violations. Members are visited in
  // sorted order, so endMs comes before startMs although the reply writes it later.
  json reply = json::parse(R"({"note": 0, "topics": [
      {"title": 1, "summary": 2, "startMs": "a", "endMs": "b", "x": 0},
      {"title": "t", "summary": "s", "startMs": 1}]})");
  auto found = find_violations(topics_schema(), reply);
  ASSERT_TRUE(found.has_value());
  // The full list still has all seven, so the limit of five belongs to schema_errors().
  EXPECT_EQ(found->size(), 7u);
  EXPECT_EQ(schema_errors(topics_schema(), reply),
            "Additional properties are not allowed ('note' was unexpected) (at ); "
            "Additional properties are not allowed ('x' was unexpected) (at /topics/0); "
            R"("b" is not of type "integer" (at /topics/0/endMs); )"
            R"("a" is not of type "integer" (at /topics/0/startMs); )"
            R"(2 is not of type "string" (at /topics/0/summary))");
}

struct EdgeCase {
  std::string_view name;
  json schema;
  std::string_view reply;
  std::optional<std::string> text;  // nothing: the reply is valid
};

TEST(ValidateReply, EdgeCasesOfTheReplySchemas) {
  // Each block is valid by itself, so the limit of nine is the only rule broken by the ten of
  // them.
  const std::string ten_blocks = [] {
    std::string out = R"({"heading":"h","quote":null,"blocks":[)";
    for (int i = 0; i < 10; ++i)
      out += std::string(i > 0 ? "," : "") + R"({"kind":"list","items":[]})";
    return out + "]}";
  }();
  const std::string anyof = " is not valid under any of the schemas listed in the 'anyOf' keyword";
  // Several rows fix borders that are easy to move by accident. 3.0 counts as an integer but 2.5
  // does not; the quote may be null but not absent; a timestamp of -5 and an empty keyword pass
  // because no bound is set on them. With four candidates an enum message is already shortened to
  // two and "2 other candidates".
  const auto cases = std::vector<EdgeCase>{
      {"ground 0", ground_schema(), R"({"unsupported":[0],"repeated":[]})",
       "0 is less than the minimum of 1 (at /unsupported/0)"},
      {"ground 1", ground_schema(), R"({"unsupported":[1],"repeated":[]})", std::nullopt},
      {"ground 2.5", ground_schema(), R"({"unsupported":[2.5],"repeated":[]})",
       R"(2.5 is not of type "integer" (at /unsupported/0))"},
      {"ground without repeated", ground_schema(), R"({"unsupported":[]})",
       R"("repeated" is a required property (at ))"},
      {"integer without fraction", ground_schema(), R"({"unsupported":[3.0],"repeated":[]})",
       std::nullopt},
      {"no frames, no pick", frame_pick_schema({}), R"({"frameIds":[]})", std::nullopt},
      {"pick not offered", frame_pick_schema(kTwoIds), R"({"frameIds":["f00000500","f9"]})",
       R"("f9" is not one of "f00000500" or "f00001000" (at /frameIds/1))"},
      {"figure without frames", section_schema({}),
       R"({"heading":"h","quote":null,"blocks":[{"kind":"figure","frameId":"f00000500",)"
       R"("caption":"c","alt":"a"}]})",
       R"({"alt":"a","caption":"c","frameId":"f00000500","kind":"figure"})" + anyof +
           " (at /blocks/0)"},
      {"figure of an offered frame", section_schema(kTwoIds),
       R"({"heading":"h","quote":null,"blocks":[{"kind":"figure","frameId":"f00001000",)"
       R"("caption":"c","alt":"a"}]})",
       std::nullopt},
      {"level 3.5", section_schema({}),
       R"({"heading":"h","quote":null,"blocks":[{"kind":"heading","level":3.5,"text":"t"}]})",
       R"({"kind":"heading","level":3.5,"text":"t"})" + anyof + " (at /blocks/0)"},
      {"level 4", section_schema({}),
       R"({"heading":"h","quote":null,"blocks":[{"kind":"heading","level":4,"text":"t"}]})",
       std::nullopt},
      {"quote missing", section_schema({}), R"({"heading":"h","blocks":[]})",
       R"("quote" is a required property (at ))"},
      {"quote without time", section_schema({}),
       R"({"heading":"h","blocks":[],"quote":{"text":"q"}})",
       R"({"text":"q"})" + anyof + " (at /quote)"},
      {"ten blocks over a limit of nine", section_schema_limited({}, 9), ten_blocks,
       util::write_json(json::parse(ten_blocks)["blocks"]) + " has more than 9 items (at /blocks)"},
      {"verdict kind fact", verdicts_schema(),
       R"({"verdicts":[{"kind":"fact","statement":"s","evidence":"e","timestampMs":-5}]})",
       R"("fact" is not one of "positive", "negative" or 2 other candidates (at /verdicts/0/kind))"},
      {"negative time", verdicts_schema(),
       R"({"verdicts":[{"kind":"price","statement":"s","evidence":"e","timestampMs":-5}]})",
       std::nullopt},
      {"text for flag", quote_check_schema(), R"({"complete":"true"})",
       R"("true" is not of type "boolean" (at /complete))"},
      {"empty keyword", keyword_schema(), R"({"keyword":""})", std::nullopt},
      {"empty lists", fast_article_schema(),
       R"({"focusKeyword":"","title":"","summary":"","intro":"","conclusion":"","metaTitle":"",)"
       R"("metaDescription":"","slug":"","keywords":[],"sections":[],"faq":[],"lists":)"
       R"({"pros":[],"cons":[],"bestFor":[],"notFor":[],"objectives":[],"recap":[],)"
       R"("takeaways":[],"mentions":[],"requirements":[],"troubleshooting":[],"guest":[],)"
       R"("whatsNew":[]}})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the values written inside a message the reply's layout does not matter, because it is
    // parsed first and printed again with sorted members.
    EXPECT_EQ(schema_errors(c.schema, json::parse(c.reply)), c.text);
  }
}

struct BadCase {
  std::string_view schema;
  std::string_view reason;
};

// A schema the validator cannot use is reported as a text, whatever the reply.
TEST(ValidateReply, BadSchemas) {
  // The path in these messages points into the schema, not the reply, as /properties/a/anyOf/1
  // shows. That row also proves that nodes are checked even when the reply never reaches them,
  // since the empty object has no member "a". A list of types is refused, so a nullable value
  // needs the "anyOf" form the quote has. A "maxItems" of 2.0 is refused too, although 3.0 passes
  // as an integer in a reply.
  const auto cases = std::vector<BadCase>{
      {R"({"type":"string","minLength":1})", R"(unsupported keyword "minLength" (at ))"},
      {R"({"type":"array","items":{"type":"string","format":"uri"}})",
       R"(unsupported keyword "format" (at /items))"},
      {R"({"properties":{"a":{"anyOf":[{"type":"null"},true]}}})",
       "a schema must be an object (at /properties/a/anyOf/1)"},
      {R"({"type":["string","null"]})", R"("type" must name one type (at ))"},
      {R"({"type":"text"})", R"("type" must name one type (at ))"},
      {R"({"anyOf":[]})", R"("anyOf" must be a non-empty list (at ))"},
      {R"({"type":"array","maxItems":-1})", R"("maxItems" must be a non-negative integer (at ))"},
      {R"({"type":"array","maxItems":2.0})", R"("maxItems" must be a non-negative integer (at ))"},
      {R"({"type":"integer","minimum":"0"})", R"("minimum" must be a number (at ))"},
      {R"({"type":"object","required":[1]})", R"("required" must be a list of names (at ))"},
      {R"({"additionalProperties":{}})", R"("additionalProperties" must be a boolean (at ))"},
      {R"({"enum":"a"})", R"("enum" must be a list (at ))"},
      {R"({"properties":[]})", R"("properties" must be an object (at ))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    // The reply is the same empty object for each row, and the prefix tells a fault in the schema
    // apart from a fault in the reply.
    EXPECT_EQ(schema_errors(json::parse(c.schema), json::object()),
              "internal: bad schema: " + std::string(c.reason));
  }
}

}  // namespace
}  // namespace quillory::writing
