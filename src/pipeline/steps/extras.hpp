// The extras step of the thorough write stage: the fixed "x-" lists of the
// article's content type (takeaways, pros and cons, requirements, recap,
// chapters, ...). A few lists are built from the sections and verdicts
// alone; the rest come from one "extras" call, are filtered, freed of near
// repeats, and tested all at once with the ground check against the
// sections and verdicts, so an item the material does not back is removed
// before it is shown (unless the check flags over 90 % of them, when it is
// not trusted). The write stage puts `leading` before the first body
// section and `trailing` after the last.
//
// A reply that stays unusable gives only the lists that need no model (a
// warning). An error of the provider in the call or the ground check, or a
// prompt that does not render, ends the step with its StageError and no
// list. Runs on the calling thread, its call and then its check; polls no
// stop request; everything is borrowed for the call. Logs go to
// quillory_lib::pipeline::extras.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/steps/faq.hpp"
#include "records/job.hpp"
#include "text/filters.hpp"
#include "text/fixed_lists.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kExtrasLogTarget = "quillory_lib::pipeline::extras";

// The step. No list and no request for an seo article with skip_review or
// for any article without sections; a list article gets only its glance
// list, with no request. `names` are the name lists the transcript gives,
// for merge_near_duplicate_items. The lists are headed in `language` (a
// code, writing::fixed_texts); a translating job copies no verdict
// statement into them (no pricing or issues list, no cons added:
// text::CopiedVerdicts). `product` is the product's name
// (strip_title_tail of the video title), folded out where a verdict is
// compared with the cons. Items in another language than the judge's get
// the repair turn. No usable answer: the lists made without the model, and
// `notes` (when given) says so. Errors: permanent when a prompt does not
// render; the provider's as stage_error_from_ai made it.
std::expected<text::FixedLists, jobs::StageError> write_extras(
    Completer& completer, const records::JobOptions& options,
    std::span<const writing::ArticleSection> sections, std::span<const writing::Verdict> verdicts,
    const text::NameLists& names, text::Translating translating, std::string_view language,
    std::string_view product, const LanguageJudge& judge = {}, StepNotes* notes = nullptr);

// Notes in the fixed lists' first section (the trailing ones first, part
// "extras") each item the writer gave (`written`, text::extras_items of
// the reply) that neither the lists nor the body show. Nothing is noted
// when there is no list section.
void note_extras_removals(std::span<const std::string> written,
                          std::span<const writing::ArticleSection> body, text::FixedLists& lists,
                          const text::Language& language);

}  // namespace quillory::pipeline
