// The review and audit passes of the thorough write stage. After the
// writing loop each section is offered once to the reviewing model with
// the faults found in it (review_pass), and each section that still has
// faults a second time (audit_pass); fixed rules decide whether a rewrite
// replaces the section. A rewrite taken is stored as "{id}.reviewed.json"
// or "{id}.audited.json", so a later run takes it over without asking
// again; a section kept has no file and is judged again next time.
//
// Both passes run every section at once (section_pass.hpp), each judged
// against the sections as they stood when the pass began, and test the
// job's stop request before each section's call. Logs the review's soft
// failure to quillory_lib::pipeline::write.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jobs/stage_error.hpp"
#include "pipeline/steps/grounding.hpp"
#include "pipeline/write/run_values.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// A rewrite to put in the section's place; none: the section stays as it
// is (keep); an error: the stage ends with it (failed).
using SectionEdit = std::expected<std::optional<writing::ArticleSection>, jobs::StageError>;

// One "review_section" call for `current` and its grounding. The reply
// loses the prompt's labels (strip_review_labels) first; one that leaves
// out a figure of the section is kept out with a warning "review of
// section {id} left out {n} of its figure(s); the first version stays".
// The rewrite replaces the section when it has 40 words or more and either the
// findings say "not backed", the section is a key-point fallback, or it
// keeps at least 60 % of the old words. Two unusable replies: a warning
// "review of section {id} gave no usable answer ({reasons}); the first
// version stays" and keep. Errors: permanent with the renderer's text, the
// provider's (stage_error_from_ai), the grounding's.
SectionEdit review_section_call(std::string_view article_title, const std::string& system,
                                std::span<const std::string> findings,
                                const nlohmann::json& verdicts,
                                std::span<const std::string> elsewhere, const SectionInputs& inputs,
                                const writing::ArticleSection& current);

// Per section: a stored "{id}.reviewed.json" taken (listed in
// reviewed_sections, no request, no report), else reviewed with its
// findings, empty or not; a rewrite taken is stored and listed in
// reviewed_sections, a keep in review_kept_original, both in outline
// order. Reports 0.88 + 0.07 × k / n "Reviewing sections: {k} of {n} done".
// Errors: interrupted after a stop request, the call's, permanent with the
// file error's text when a file cannot be written (the section then
// stays).
std::expected<void, jobs::StageError> review_pass(const WriteRun& run, WrittenSections& written,
                                                  writing::Generation& report);

// Per section: a stored "{id}.audited.json" taken (listed in
// audited_sections), else audited only when it has findings; a rewrite
// that would leave more findings than the section has is dropped. Reports
// 0.95 + 0.03 × k / n "Auditing sections: {k} of {n} done" for every
// section not taken from its file. Errors: as review_pass's.
std::expected<void, jobs::StageError> audit_pass(const WriteRun& run, WrittenSections& written,
                                                 writing::Generation& report);

}  // namespace quillory::pipeline
