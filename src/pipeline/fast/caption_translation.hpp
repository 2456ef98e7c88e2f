// The fast article's figure captions in the article's language. Its
// figures take the captions the vision step wrote, which may be in another
// language than asked (a model that describes frames in English whatever
// it is told); the thorough path has the writer's own captions instead.
//
// When the judge stands by another language for the captions taken
// together, one "caption_translate" call translates all of them, and each
// figure's caption and alternative text become its translation (cleaned as
// a frame's caption is). A reply that does not give one text per caption,
// leaves one empty or is still in another language gets the call's repair
// turn. Nothing changes when the judge is unsure (captions too short to
// tell) or passes them, nor when the call gives no usable answer, still
// has problems after its repair turn or cannot run: the captions stay,
// with a warning in the log (target quillory_lib::pipeline::fast), as the
// fast path's other checks do. Runs on the caller's thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "pipeline/common/llm.hpp"
#include "pipeline/steps/language_check.hpp"
#include "writing/article.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// The problems of a reply for `count` captions: "give exactly {count}
// captions, one for each caption sent, in the same order" (it has {n}),
// "every caption must have text", then the captions still in another
// language than the judge's.
std::vector<std::string> caption_reply_problems(const writing::CaptionsReply& reply,
                                                std::size_t count, const LanguageJudge& judge);

// Translates the figures' captions of `sections` in place, as above.
void translate_figure_captions(std::span<writing::ArticleSection> sections,
                               const LanguageJudge& judge, const CallContext& call);

}  // namespace quillory::pipeline
