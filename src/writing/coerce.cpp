/*
 * Walks a JSON value and its schema side by side and bends the value towards the schema.
 * coerce_to_schema settles a node first (text to scalar or container, single value to list, member
 * names to property names) and then descends, so children are matched against a node already in
 * its final shape. Alternatives are tried on copies and judged by find_violations, and a value
 * that several of them could claim is handed back as it came.
 */
#include "writing/coerce.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_read.hpp"
#include "util/reply_json.hpp"
#include "util/unicode.hpp"
#include "writing/validate.hpp"

namespace quillory::writing {
namespace {

using nlohmann::json;
namespace uni = util::unicode;

// A key as compared with the schema's: ASCII letters in lower case, spaces
// and hyphens as underscores, white space around it dropped.
std::string key_form(std::string_view key) {
  std::string out;
  for (char c : uni::trim(key)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ' || c == '-') c = '_';
    out += c;
  }
  return out;
}

bool fits(const json& value, const json& schema) {
  auto violations = find_violations(schema, value);
  return violations && violations->empty();
}

std::optional<json> scalar_from_text(std::string_view type, std::string_view text) {
  const std::string_view trimmed = uni::trim(text);
  if (type == "boolean") {
    // "true" and "false" hold no space or hyphen, so their key form is their lower case.
    if (key_form(trimmed) == "true") return json(true);
    if (key_form(trimmed) == "false") return json(false);
    return std::nullopt;
  }
  if (type == "object" || type == "array") {
    auto parsed = util::parse_model_reply(trimmed);
    // Text that parses to the other container, such as "[1]" where an object is asked, stays text.
    if (parsed && (type == "object" ? parsed->is_object() : parsed->is_array())) return *parsed;
    return std::nullopt;
  }
  if (type == "number" || type == "integer") {
    auto parsed = util::parse_json_value(trimmed);
    if (parsed && parsed->is_number()) return *parsed;
  }
  return std::nullopt;
}

// Renames the members whose key names one property in another form, then
// drops the members a closed object does not name.
void coerce_keys(json& value, const json& properties, bool closed) {
  std::map<std::string, std::vector<std::string>> by_form;
  // Two properties sharing a form, such as "a-b" and "a_b", leave that form ambiguous, and it then
  // matches nothing.
  for (const auto& [name, _] : properties.items()) by_form[key_form(name)].push_back(name);
  std::map<std::string, std::vector<std::string>> claims;  // property → members taking it
  for (const auto& [key, _] : value.items()) {
    if (properties.contains(key)) continue;
    auto names = by_form.find(key_form(key));
    if (names == by_form.end() || names->second.size() != 1) continue;
    if (!value.contains(names->second.front())) claims[names->second.front()].push_back(key);
  }
  // Renaming waits until the scan above is over, since erasing and inserting would disturb the
  // iteration over value.
  for (auto& [name, keys] : claims) {
    // With "Frame Id" and "frame-id" both claiming "frame_id", neither is renamed.
    if (keys.size() != 1) continue;
    json member = std::move(value[keys.front()]);
    value.erase(keys.front());
    value[name] = std::move(member);
  }
  if (!closed) return;
  for (auto member = value.begin(); member != value.end();) {
    member = properties.contains(member.key()) ? std::next(member) : value.erase(member);
  }
}

json coerce_any_of(json value, const json& alternatives) {
  // A fitting value is returned before any coercion is tried: with string and integer allowed, "7"
  // stays text.
  for (const json& alternative : alternatives)
    if (fits(value, alternative)) return value;
  std::optional<json> only;
  for (const json& alternative : alternatives) {
    json coerced = coerce_to_schema(value, alternative);
    if (!fits(coerced, alternative)) continue;
    // With integer and null allowed, "7" becomes 7; with integer and number, both coercions fit
    // and "7" stays.
    if (only) return value;  // more than one meaning
    only = std::move(coerced);
  }
  return only ? std::move(*only) : value;
}

}  // namespace

json coerce_to_schema(json value, const json& schema) {
  // A schema may also be a bare true or false, which gives nothing to coerce towards.
  if (!schema.is_object()) return value;
  if (auto any_of = schema.find("anyOf"); any_of != schema.end() && any_of->is_array())
    return coerce_any_of(std::move(value), *any_of);
  auto type = schema.find("type");
  if (type == schema.end() || !type->is_string()) return value;
  const auto& name = type->get_ref<const std::string&>();
  if (value.is_string()) {
    if (auto scalar = scalar_from_text(name, value.get_ref<const std::string&>()))
      value = std::move(*scalar);
  }
  auto items = schema.find("items");
  if (name == "array" && !value.is_array() && items != schema.end()) {
    // Works on a copy, so a value whose element would not fit stays unwrapped. For a list of
    // integers, "5" becomes 5 and then [5], while "five" stays.
    json element = coerce_to_schema(value, *items);
    if (fits(element, *items)) value = json::array({std::move(element)});
  }
  if (value.is_array() && items != schema.end()) {
    for (json& element : value) element = coerce_to_schema(std::move(element), *items);
  }
  auto properties = schema.find("properties");
  if (value.is_object() && properties != schema.end() && properties->is_object()) {
    auto additional = schema.find("additionalProperties");
    // Keys are settled first so that a renamed member finds its property's schema in the loop
    // below.
    coerce_keys(value, *properties, additional != schema.end() && *additional == false);
    for (auto member = value.begin(); member != value.end(); ++member) {
      auto property = properties->find(member.key());
      if (property != properties->end()) *member = coerce_to_schema(std::move(*member), *property);
    }
  }
  return value;
}

}  // namespace quillory::writing
