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
#include <functional>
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

// Told, as an edit's fact check goes out, what the edit gives if the check
// flags nothing: the rewrite to take, or none (the section stays).
using OnChecking = std::function<void(const std::optional<writing::ArticleSection>&)>;

class PassAhead;

// One "review_section" call for `current` and its grounding. The reply
// loses the prompt's labels (strip_review_labels) first; one that leaves
// out a figure of the section is kept out with a warning "review of
// section {id} left out {n} of its figure(s); the first version stays".
// The rewrite replaces the section when it has 40 words or more and either the
// findings say "not backed", the section is a key-point fallback, or it
// keeps at least 60 % of the old words. Two unusable replies: a warning
// "review of section {id} gave no usable answer ({reasons}); the first
// version stays" and keep. `checking`, when set, is told what the call
// gives if the grounding's check flags nothing, as that check goes out.
// Errors: permanent with the renderer's text, the provider's
// (stage_error_from_ai), the grounding's.
SectionEdit review_section_call(std::string_view article_title, const std::string& system,
                                std::span<const std::string> findings,
                                const nlohmann::json& verdicts,
                                std::span<const std::string> elsewhere, const SectionInputs& inputs,
                                const writing::ArticleSection& current,
                                const OnChecking& checking = {});

// The audit's edit of section `index` of `draft` (the sections as the audit
// pass began): none without findings; else review_section_call with them,
// its rewrite dropped when it would leave more findings than the section
// has. `checking` as review_section_call's, told the same outcome.
SectionEdit audit_edit(const WriteRun& run, std::size_t index, const WrittenSections& draft,
                       const OnChecking& checking = {});

// Per section: a stored "{id}.reviewed.json" taken (listed in
// reviewed_sections, no request, no report), else reviewed with its
// findings, empty or not; a rewrite taken is stored and listed in
// reviewed_sections, a keep in review_kept_original, both in outline
// order. Reports 0.88 + 0.07 × k / n "Reviewing sections: {k} of {n} done".
// Errors: interrupted after a stop request, the call's, permanent with the
// file error's text when a file cannot be written (the section then
// stays). With `ahead`, each section's next request goes ahead as its
// check goes out (pass_ahead.hpp).
std::expected<void, jobs::StageError> review_pass(const WriteRun& run, WrittenSections& written,
                                                  writing::Generation& report,
                                                  PassAhead* ahead = nullptr);

// Per section: a stored "{id}.audited.json" taken (listed in
// audited_sections), else audited only when it has findings; a rewrite
// that would leave more findings than the section has is dropped. Reports
// 0.95 + 0.03 × k / n "Auditing sections: {k} of {n} done" for every
// section not taken from its file. Errors and `ahead`: as review_pass's.
std::expected<void, jobs::StageError> audit_pass(const WriteRun& run, WrittenSections& written,
                                                 writing::Generation& report,
                                                 PassAhead* ahead = nullptr);

}  // namespace quillory::pipeline
