// What the user is told when a model's answers could not be used: the
// cause in a few words, for a warning that names the section or text, and the whole
// sentence with advice, for a job that fails. The model's own reasons (the
// repair turn's texts) never reach the user. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "pipeline/common/llm.hpp"
#include "text/article_checks.hpp"

namespace quillory::pipeline {

// The cause as a clause: "the AI model's answers were cut off at its
// output limit", "the AI model refused to answer", "the AI model's answers
// were empty", "the AI model's answers were not JSON", "the AI model's
// answers did not hold what was asked".
std::string_view unusable_cause(Unusable why);

// What to do about it: a model with a larger output limit or a shorter
// article for answers cut off; another model or provider for refusals;
// trying again, then another model, for empty answers; trying again or a
// larger model (where `place` says it is chosen) for unreadable ones.
std::string unusable_advice(Unusable why, text::ModelPlace place);

// "{what} could not be written: {cause}. {advice}", `what` starting with a
// capital ("The article").
std::string unusable_failure(std::string_view what, Unusable why, text::ModelPlace place);

}  // namespace quillory::pipeline
