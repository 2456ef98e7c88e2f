/*
 * Builds, as nlohmann::json values, the JSON Schemas that structured model replies must satisfy
 * before they are read into records. The helpers in the unnamed namespace make small pieces (a
 * typed node, an enum, a list, a closed object), and the public functions nest these into one root
 * object per reply. Keys are the camelCase names that the field tables in replies.hpp match byte
 * for byte, so a key renamed on one side must be renamed on the other. Each call builds a fresh
 * value and no state is shared, so calls may come in any order.
 */
#include "writing/schema.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

namespace quillory::writing {

using nlohmann::json;

namespace {

// One member of a closed object. It owns its schema, so passing the same local value to several
// properties gives each its own copy.
struct Property {
  std::string_view name;
  json schema;
};

// Every object of every reply: all properties required, in the given order,
// and nothing else allowed.
json closed_object(std::initializer_list<Property> properties) {
  json props = json::object();
  json required = json::array();
  // Elements of an initializer_list are const, so each schema is copied here even when the caller
  // moved it into the list.
  for (const auto& p : properties) {
    props[std::string(p.name)] = p.schema;
    // Only this array keeps the given order: nlohmann::json sorts object members by key, so
    // `properties` comes out in byte order.
    required.push_back(std::string(p.name));
  }
  json node = json::object();
  node["type"] = "object";
  node["properties"] = std::move(props);
  node["required"] = std::move(required);
  // Because nothing extra passes and nothing may be left out, a reply shows "no value" as an empty
  // text, an empty list or, for a section's quote, null.
  node["additionalProperties"] = false;
  return node;
}

json typed(std::string_view type) {
  json node = json::object();
  node["type"] = std::string(type);
  return node;
}

json integer_schema() { return typed("integer"); }

json integer_at_least(int minimum) {
  json node = typed("integer");
  node["minimum"] = minimum;
  return node;
}

// Sets no bounds on length, so an empty list passes; callers that need a cap add `maxItems`
// afterwards.
json array_of(json items) {
  json node = typed("array");
  node["items"] = std::move(items);
  return node;
}

json text_list() { return array_of(string_schema()); }

// An empty `words` gives an empty `enum`, which no string can satisfy.
template <class Words>
json string_enum(const Words& words) {
  json values = json::array();
  for (const auto& w : words) values.push_back(std::string(w));
  json node = typed("string");
  node["enum"] = std::move(values);
  return node;
}

// A braced list cannot deduce `Words`, hence this overload. The explicit template argument selects
// the template above; a plain call would pick this overload again and recurse without end.
json string_enum(std::initializer_list<std::string_view> words) {
  return string_enum<std::initializer_list<std::string_view>>(words);
}

json verdict_kinds_with_facts() {
  return string_enum({"fact", "step", "positive", "negative", "price", "limitation"});
}

// Shared by the facts and verdicts replies, which differ only in the kinds they allow.
json verdict_object(json kind) {
  return closed_object({{"kind", std::move(kind)},
                        {"statement", string_schema()},
                        {"evidence", string_schema()},
                        {"timestampMs", integer_schema()}});
}

json question_object() {
  return closed_object({{"question", string_schema()}, {"answer", string_schema()}});
}

json paragraph_variant() {
  return closed_object({{"kind", tag_schema("paragraph")}, {"text", string_schema()}});
}

json heading_variant() {
  json level = integer_schema();
  // Levels 1 and 2 belong to the article title and the section headings in the built document, so
  // headings inside a section start at 3.
  level["enum"] = json::array({3, 4});
  return closed_object(
      {{"kind", tag_schema("heading")}, {"level", std::move(level)}, {"text", string_schema()}});
}

json list_variant() {
  return closed_object({{"kind", tag_schema("list")}, {"items", text_list()}});
}

json figure_variant(std::span<const std::string> frame_ids) {
  return closed_object({{"kind", tag_schema("figure")},
                        {"frameId", string_enum(frame_ids)},
                        {"caption", string_schema()},
                        {"alt", string_schema()}});
}

}  // namespace

json string_schema() { return typed("string"); }

// An enum of one word, which fixes a block's `kind`: "list" gives
// {"type":"string","enum":["list"]}, so a block can match only the variant that carries its tag.
json tag_schema(std::string_view tag) {
  return string_enum(std::initializer_list<std::string_view>{tag});
}

json number_schema() {
  json node = typed("number");
  node["minimum"] = 0;
  return node;
}

json faq_schema() { return closed_object({{"faq", array_of(question_object())}}); }

json facts_schema() {
  return closed_object({{"verdicts", array_of(verdict_object(verdict_kinds_with_facts()))}});
}

json picks_schema() {
  // `line` has no range on purpose: PickLineCodec takes any integer, so one wrong number costs
  // that pick and not the whole reply.
  json pick = closed_object({{"line", integer_schema()}, {"kind", verdict_kinds_with_facts()}});
  return closed_object({{"picks", array_of(std::move(pick))}});
}

json extras_schema() {
  json list = text_list();
  return closed_object({{"pros", list},
                        {"cons", list},
                        {"bestFor", list},
                        {"notFor", list},
                        {"objectives", list},
                        {"recap", list},
                        {"takeaways", list},
                        {"mentions", list},
                        {"requirements", list},
                        {"troubleshooting", list},
                        {"guest", list},
                        {"whatsNew", list}});
}

json topics_schema() {
  json topic = closed_object({{"title", string_schema()},
                              {"summary", string_schema()},
                              {"startMs", integer_schema()},
                              {"endMs", integer_schema()}});
  return closed_object({{"topics", array_of(std::move(topic))}});
}

json keyword_schema() { return closed_object({{"keyword", string_schema()}}); }

json outline_schema() {
  // Sections carry no id here, although the stored OutlineSection requires one; the id does not
  // come from this reply.
  json section = closed_object({{"heading", string_schema()},
                                {"keyPoints", text_list()},
                                {"startMs", integer_schema()},
                                {"endMs", integer_schema()}});
  return closed_object({{"title", string_schema()},
                        {"summary", string_schema()},
                        {"focusKeyword", string_schema()},
                        {"secondaryKeywords", text_list()},
                        {"angle", string_schema()},
                        {"sections", array_of(std::move(section))}});
}

json section_schema(std::span<const std::string> frame_ids) {
  json variants = json::array({paragraph_variant(), heading_variant(), list_variant()});
  // A figure may only name a frame on offer, so without frames there is none.
  if (!frame_ids.empty()) variants.push_back(figure_variant(frame_ids));
  json block = json::object();
  block["anyOf"] = std::move(variants);

  json quote_object = closed_object({{"text", string_schema()}, {"timestampMs", integer_schema()}});
  json quote = json::object();
  // `quote` is a required key, so a section without a quote must send null; the SectionOutput
  // reader accepts that as none.
  quote["anyOf"] = json::array({typed("null"), std::move(quote_object)});

  return closed_object({{"heading", string_schema()},
                        {"blocks", array_of(std::move(block))},
                        {"quote", std::move(quote)}});
}

json section_schema_limited(std::span<const std::string> frame_ids, uint64_t limit) {
  json schema = section_schema(frame_ids);
  // Relies on the key names section_schema uses: operator[] adds a missing key silently, so a
  // rename there would leave the limit without effect. A limit of 0 admits only an empty list.
  schema["properties"]["blocks"]["maxItems"] = limit;
  return schema;
}

json verdicts_schema() {
  // Leaves out "fact" and "step", which facts_schema allows, though both replies are read into the
  // same record.
  json kind = string_enum({"positive", "negative", "price", "limitation"});
  return closed_object({{"verdicts", array_of(verdict_object(std::move(kind)))}});
}

json ground_schema() {
  // The prompt numbers sentences from 1.
  json numbers = array_of(integer_at_least(1));
  return closed_object({{"unsupported", numbers}, {"repeated", numbers}});
}

json proofread_schema() {
  json correction = closed_object(
      {{"id", integer_at_least(0)}, {"find", string_schema()}, {"replace", string_schema()}});
  return closed_object({{"corrections", array_of(std::move(correction))}});
}

json frame_pick_schema(std::span<const std::string> frame_ids) {
  // With no frame ids the enum is empty, so only an empty `frameIds` list passes.
  return closed_object({{"frameIds", array_of(string_enum(frame_ids))}});
}

json price_read_schema() { return closed_object({{"prices", text_list()}}); }

json quote_check_schema() { return closed_object({{"complete", typed("boolean")}}); }

json fast_article_schema() {
  // The blocks of a section without frames: paragraph, heading and list only.
  json blocks = section_schema({})["properties"]["blocks"];
  json section = closed_object({{"heading", string_schema()},
                                {"factIds", array_of(integer_schema())},
                                {"blocks", std::move(blocks)}});
  json list = text_list();
  return closed_object({{"focusKeyword", string_schema()},
                        {"title", string_schema()},
                        {"summary", string_schema()},
                        {"intro", string_schema()},
                        {"conclusion", string_schema()},
                        {"metaTitle", string_schema()},
                        {"metaDescription", string_schema()},
                        {"slug", string_schema()},
                        {"keywords", list},
                        {"sections", array_of(std::move(section))},
                        {"faq", array_of(question_object())},
                        {"lists", extras_schema()}});
}

json article_meta_schema() {
  return closed_object({{"title", string_schema()},
                        {"summary", string_schema()},
                        {"intro", string_schema()},
                        {"conclusion", string_schema()},
                        {"metaTitle", string_schema()},
                        {"metaDescription", string_schema()},
                        {"slug", string_schema()},
                        {"keywords", text_list()},
                        {"faq", array_of(question_object())}});
}

json frame_locate_schema() {
  // Corners are only held to be 0 or more; neither an upper bound nor x1 < x2 is checked, so users
  // of a region must check both.
  json region = closed_object({{"label", string_enum({"face", "webcam", "other"})},
                               {"x1", number_schema()},
                               {"y1", number_schema()},
                               {"x2", number_schema()},
                               {"y2", number_schema()}});
  json regions = array_of(std::move(region));
  regions["maxItems"] = 6;
  return closed_object({{"regions", std::move(regions)}});
}

json transcript_fix_schema() { return closed_object({{"text", typed("string")}}); }

json captions_schema() { return closed_object({{"captions", text_list()}}); }

}  // namespace quillory::writing
