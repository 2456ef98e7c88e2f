// The framing audit of the thorough write stage: the article's title,
// summary, intro, conclusion, meta texts and FAQ handed, with the finished
// sections and the framing rules' findings, to the model as the final
// editor ("framing"), and the rewrite taken only when it survives the
// deterministic checks: no blank title, intro or conclusion; no number in
// the new summary, intro or conclusion that neither the sections nor the
// old framing hold; no more rule findings than before; and a ground check
// of the new intro and conclusion that trims sentences only repeating the
// framing. These checks are what keep text slipped in through the video
// out of the framing.
//
// The article is replaced all at once at the very end, or not at all:
// every early return, refusal or error leaves it exactly as it came. An
// unusable reply is no failure (nothing is logged); an error of the
// provider in the call or a ground check, or a prompt that does not
// render, ends the audit with its StageError. Runs on the calling thread;
// polls no stop request. Logs go to quillory_lib::pipeline::audit.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "records/job.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kAuditLogTarget = "quillory_lib::pipeline::audit";

// The items, in order, with the question through clean_heading and the
// answer through clean_faq_answer and drop_meta_sentences; an item whose
// question or answer is then empty goes. Nothing else is tested. The
// items are in `language`, the article's.
std::vector<writing::FaqItem> keep_clean_faq_items(std::vector<writing::FaqItem> items,
                                                   const text::Language& language);

// The audit, with the system text the caller rendered for the article:
// true when the article was replaced by the checked rewrite, false when it
// stays as it came. Errors: permanent when the prompt does not render; the
// provider's as stage_error_from_ai made it; `article` is then unchanged.
// The same as audit_framing_candidate, then trim_audited_repeats.
std::expected<bool, jobs::StageError> audit_framing_call(Completer& completer,
                                                         const records::JobOptions& options,
                                                         writing::Article& article,
                                                         std::string_view focus_keyword,
                                                         const std::string& system);

// The audit in two halves, so that other work can run beside the second:
// the call and the checks that need no model give the rewrite, none when it
// is not taken; the ground checks of its intro and conclusion (side by
// side) then trim it. Errors as audit_framing_call's.
std::expected<std::optional<writing::Article>, jobs::StageError> audit_framing_candidate(
    Completer& completer, const records::JobOptions& options, const writing::Article& article,
    std::string_view focus_keyword, const std::string& system);
std::expected<void, jobs::StageError> trim_audited_repeats(Completer& completer,
                                                           const records::JobOptions& options,
                                                           writing::Article& candidate);

}  // namespace quillory::pipeline
