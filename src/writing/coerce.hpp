// Bringing a model's parsed reply to its reply schema where the reply has
// one meaning, before the reply is validated (validate.hpp) and read.
//
// Along the schema, for nodes whose "type" is one string: a string holding
// the object or array asked for becomes that value; a string holding a
// number where a number or integer is asked becomes the number; "true" or
// "false" in any case where a boolean is asked becomes the boolean; a
// single value where a list is asked becomes a list of that one value when
// it then fits the list's "items". In an object node, a member whose key matches exactly one
// property in another case, or with spaces or hyphens for underscores,
// takes that property's key (unless the property is there already or two
// members would take it); with "additionalProperties" false, the members
// the schema does not name are dropped. An "anyOf" node leaves a value that
// already fits one alternative, and otherwise takes the coercion to the one
// alternative it then fits; when none or several fit it stays as it came.
// Anything else stays: what is missing or wrong is the repair turn's.
// Pure; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace quillory::writing {

nlohmann::json coerce_to_schema(nlohmann::json value, const nlohmann::json& schema);

}  // namespace quillory::writing
