// Checking a model's reply against its strict reply schema.
//
// A small JSON Schema validator for exactly the keywords the reply schemas
// use: "type" (object, array, string, integer, number, boolean, null),
// "properties", "required", "additionalProperties" (a boolean), "items" (one
// schema), "enum", "anyOf", "maxItems" and "minimum". The keywords keep
// their common meaning; an "integer" is any number without a fraction, so
// 3.0 passes (the typed reader then decides whether it accepts it). A schema
// node with any other keyword, or a keyword with a malformed value, is a bad
// schema: a fault of the builder, never of the reply.
//
// Violations come in a fixed order. At each node: its own "type", "enum",
// "minimum", "maxItems", then "required" (one per missing name, in the
// schema's order), "additionalProperties" (one for all unexpected names),
// then its members in byte order of the property names, its array elements
// by position, and finally "anyOf". A node's own problems thus come before
// those of its parts. "anyOf" reports one violation for the value when no
// alternative matches and nothing from inside the alternatives.
//
// Pure functions of their arguments; any thread may call them at once.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillory::writing {

// One failed check. `message` is one sentence such as
// "\"title\" is a required property"; `path` is the JSON Pointer of the
// offending value ("" for the reply itself, "/sections/2/blocks/0"). A
// missing or unexpected member is reported at the object that should or
// should not hold it.
struct Violation {
  std::string message;
  std::string path;

  bool operator==(const Violation&) const = default;
};

// Why a schema cannot be used, with the JSON Pointer of the schema node:
// "unsupported keyword \"minItems\" (at /properties/blocks)".
struct BadSchema {
  std::string reason;

  bool operator==(const BadSchema&) const = default;
};

// The schema's nodes use only the supported keywords, each well-formed.
std::expected<void, BadSchema> check_schema(const nlohmann::json& schema);

// Every violation of `value` against `schema`, in the fixed order above;
// empty when the value satisfies the schema. BadSchema when check_schema
// fails; the value is then not looked at.
std::expected<std::vector<Violation>, BadSchema> find_violations(const nlohmann::json& schema,
                                                                 const nlohmann::json& value);

// "<message> (at <path>)", the form that reaches the model.
std::string render_violation(const Violation& violation);

// Nothing when `reply` satisfies `schema`. Otherwise the first five
// violations rendered and joined by "; " (later ones dropped without a
// mark), or "internal: bad schema: <reason>" for a schema that cannot be
// used. The text goes to the repair turn as it is.
std::optional<std::string> schema_errors(const nlohmann::json& schema, const nlohmann::json& reply);

}  // namespace quillory::writing
