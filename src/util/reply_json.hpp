// Reading a model's reply as models write it: the tolerant step before the
// strict reader (json_read.hpp), for model replies only. Files, peers and
// every other JSON text keep the strict reader.
//
// A reply that is exact JSON reads as parse_json_value reads it. Otherwise
// leading <think>…</think> or <thinking>…</thinking> blocks are dropped and
// the first JSON object or array found is taken out of what surrounds it
// (a byte-order mark, a Markdown code fence, a sentence before or after),
// with `//` and `/* */` comments and trailing commas removed and raw control
// characters inside strings read as themselves; the result then goes
// through the strict reader. A bracket inside prose that starts no value is
// passed over. Pure; any thread.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "util/json_read.hpp"

namespace quillory::util {

// The reply's JSON value. Error: the strict reader's error for the whole
// text when no object or array in it reads.
std::expected<nlohmann::json, JsonError> parse_model_reply(std::string_view text);

// The reply from the first "{" or "[" after its leading thinking blocks on;
// empty when there is none. For replies cut off at their output limit,
// whose value never closes.
std::string_view model_reply_from_value(std::string_view text);

}  // namespace quillory::util
