// The scripted model server's echo: the reply a model step gets when its
// script has nothing left, made from the prompt it sent so that it satisfies
// the step's reply schema and stays backed by the transcript.
//
// The prompt is the step's rendered template (the first user message, also
// in a repair turn). The rules read what the templates print: timed lines
// "[<number>] <text>", numbered lines "<n>. <text>", "## " headings with
// their first line, labelled lines ("Section heading: ", "Phrase: "), the
// JSON lists of topics, and the bounds as the templates word them ("from A
// ms to B ms", "a video of D ms", "between MIN and MAX sections").
//
// There is one rule per schema name, each a small function of the prompt in
// scripted_model_echo.cpp, so a stage can sharpen its own names' rules to
// its checks. A name without a rule gets a value that satisfies the
// request's schema when it sent one, else the reply of "".
//
// Pure functions; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::peers {

// The reply text of "" (no schema: the JSON-object and prompt-only forms).
inline constexpr std::string_view kPlainEchoReply = "Scripted reply.";

// The names with a rule of their own, in no particular order.
std::vector<std::string_view> echo_names();

// The echo for a request of schema `name` whose first user text is
// `prompt`; `schema` is the schema it sent (null when none). JSON written
// compactly, keys in byte order, for every name but "".
std::string echo_reply(std::string_view name, std::string_view prompt,
                       const nlohmann::json* schema);

}  // namespace quillory::peers
