// Proofreading, the last step of both write stages: every text of the
// finished article first gets the mechanical repairs (fix_text_mechanics),
// then, unless the job skips review, the same texts go numbered to the
// "proofread" call in batches of at most 1800 words and come back as small
// find-and-replace corrections. A correction is applied only when
// apply_correction finds it small and number-preserving, so the model
// cannot change what a text says. The count of changes (texts the first
// pass changed plus corrections applied) becomes the article's
// `language_corrections`.
//
// Texts are numbered from 0 in the visiting order of for_each_article_text,
// empty ones included; nothing changes the article between collecting the
// texts and applying the corrections, so the numbers hold. A batch whose
// reply stays unusable is logged and skipped; an error of the provider, or
// a prompt that does not render, ends the step with a StageError, and the
// article then keeps only the first pass's changes. Runs on the calling
// stage's thread, the batches side by side (each text's corrections come
// from its own batch, so none waits for another); polls no stop request.
// Logs go to quillory_lib::pipeline::proofread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "records/job.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kProofreadLogTarget = "quillory_lib::pipeline::proofread";

// Calls `visit` with every proofread text, in this order: title, summary,
// intro, conclusion, meta description; each FAQ question then its answer;
// each section heading, then per block a paragraph's text, a heading's text
// or each list item. Figures, quotes, the meta title, slug, keywords and
// warnings are not visited.
void for_each_article_text(writing::Article& article,
                           const std::function<void(std::string&)>& visit);

// One {"id", "text"} per id of the batch, in order. Requires: every id is
// an index into `texts`.
nlohmann::json proofread_items(std::span<const uint64_t> batch, std::span<const std::string> texts);

// The step: the number of changes made. With skip_review only the first
// pass runs (no request, no log line). A batch without a usable answer
// keeps its texts, and `notes` (when given) says so. Errors: permanent
// when the prompt does not render, the provider's as stage_error_from_ai
// made it.
std::expected<uint64_t, jobs::StageError> proofread_article(Completer& completer,
                                                            const records::JobOptions& options,
                                                            writing::Article& article,
                                                            StepNotes* notes = nullptr);

}  // namespace quillory::pipeline
