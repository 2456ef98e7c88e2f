/*
 * Offers each section to the model for a rewrite and decides by fixed rules whether the rewrite
 * replaces it. Both passes hand run_section_pass a function per section, and both reach
 * review_section_call through the same helper; the audit adds a comparison of findings before and
 * after. An edit is an error, an empty value (the section stays) or the new section, and callers
 * test in that order. The rules that settle the final result also judge the early notice given
 * while the fact check is out, so the two agree when grounding returns the section it announced.
 */
#include "pipeline/write/review.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/pass_ahead.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/section_call.hpp"
#include "pipeline/write/section_pass.hpp"
#include "text/article_polish.hpp"
#include "text/section_prompt_text.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;

// The smallest count accepted, so exactly 40 words pass.
constexpr uint64_t kFewestWords = 40;
// Looked for inside the findings' text, so the wording of those findings decides whether a much
// shorter rewrite may be taken.
constexpr std::string_view kNotBacked = "not backed";

// Whether the grounded rewrite takes the section's place (rules 1–4).
bool take_rewrite(const writing::ArticleSection& rewrite, const writing::ArticleSection& current,
                  std::span<const std::string> findings) {
  const uint64_t now = text::section_word_count(rewrite.blocks);
  const uint64_t before = text::section_word_count(current.blocks);
  // Stands before the exceptions, so even a rewrite of an unbacked or fallback section needs this
  // many words.
  if (now < kFewestWords) return false;
  const bool unbacked = std::ranges::any_of(
      findings, [](const std::string& f) { return f.find(kNotBacked) != std::string::npos; });
  if (unbacked || is_fallback_section(current)) return true;
  // The 60 % test in whole numbers, free of rounding: for 100 old words, 60 new ones give 600 >=
  // 600 and pass, 59 give 590 and fail.
  return now * 10 >= before * 6;
}

// One section's call with its setup, findings and verdict values.
SectionEdit call_for(const WriteRun& run, const WrittenSections& written, std::size_t index,
                     std::span<const std::string> findings, const OnChecking& checking) {
  auto setup = pass_section(run, written, index);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const SectionInputs inputs = pass_section_inputs(run, written, index, *setup);
  // The two verdict lists use the same ranges and index, so no verdict appears in both.
  return review_section_call(run.inputs.outline.title, setup->system, findings,
                             section_verdict_objects(run.values.verdicts, run.values.ranges, index),
                             verdicts_elsewhere(run.values.verdicts, run.values.ranges, index),
                             inputs, written.sections[index], checking);
}

}  // namespace

SectionEdit review_section_call(std::string_view article_title, const std::string& system,
                                std::span<const std::string> findings,
                                const nlohmann::json& verdicts,
                                std::span<const std::string> elsewhere, const SectionInputs& inputs,
                                const writing::ArticleSection& current,
                                const OnChecking& checking) {
  // The figures shown in the prompt, the ids allowed in the reply and the test for lost figures
  // all derive from this list.
  const SectionFrames refs = frame_pointers(inputs.section_frames);
  const json variables = {{"article_title", article_title},
                          {"findings", findings},
                          {"verdicts", verdicts},
                          {"elsewhere", elsewhere},
                          {"section", text::section_prompt_text(current)},
                          {"figures", figure_prompt_objects(refs)},
                          {"screen_text", inputs.screen_text},
                          {"screen_lines", inputs.screen_lines},
                          {"transcript", inputs.transcript},
                          {"budget", inputs.words}};
  const std::vector<std::string> frame_ids = collect_frame_ids(refs);
  auto answer = rewrite_call(StructuredStep::review_section, system, variables, frame_ids, inputs);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An unusable answer is not an error: the section stays and the pass goes on. On this path, as
  // with lost figures below, `checking` is never called.
  if (!answer->accepted) {
    util::get_logger(kWriteLogTarget)
        ->warn("review of section {} gave no usable answer ({}); the first version stays",
               inputs.section.id, answer->reasons);
    return std::nullopt;
  }
  // A reference into `answer`, whose contents are moved into the grounding further down; the
  // figure count has to read it before that.
  writing::SectionOutput& reply = answer->accepted->reply;
  if (const std::size_t lost = figures_left_out(reply, current, frame_ids); lost > 0) {
    util::get_logger(kWriteLogTarget)
        ->warn("review of section {} left out {} of its figure(s); the first version stays",
               inputs.section.id, lost);
    return std::nullopt;
  }
  // A copy, because `inputs` is const and the hook belongs to this call alone.
  SectionInputs grounding = inputs;
  if (checking) {
    // Captures this call's locals by reference, so the hook must not run after the function
    // returns.
    grounding.before_check = [&](const writing::ArticleSection& unflagged) {
      checking(take_rewrite(unflagged, current, findings) ? std::optional(unflagged)
                                                          : std::nullopt);
    };
  }
  auto rewrite = ground_section(std::move(reply), std::move(answer->accepted->problems), grounding);
  if (!rewrite) return std::unexpected(std::move(rewrite.error()));
  // Judged again on the section that grounding returned, since the earlier verdict applied to the
  // text as it was before the check's result.
  if (!take_rewrite(*rewrite, current, findings)) return std::nullopt;
  return std::move(*rewrite);
}

SectionEdit audit_edit(const WriteRun& run, std::size_t index, const WrittenSections& draft,
                       const OnChecking& checking) {
  const std::vector<std::string> findings = section_findings(run, draft.sections, index);
  if (findings.empty()) return std::nullopt;
  // A rewrite that leaves more findings than the section has is dropped.
  const auto no_more_findings = [&](const writing::ArticleSection& rewrite) {
    // Findings are computed over the whole list of sections, so the rewrite is tried in a full
    // copy with only this entry replaced; `draft` stays untouched.
    std::vector<writing::ArticleSection> trial = draft.sections;
    trial[index] = rewrite;
    // An equal count passes: with 3 findings before, a rewrite with 3 is taken and one with 4 is
    // dropped.
    return section_findings(run, trial, index).size() <= findings.size();
  };
  // Stays empty when nobody listens, which makes review_section_call skip its hook and spares the
  // extra count of findings.
  OnChecking told;
  if (checking) {
    told = [&](const std::optional<writing::ArticleSection>& edit) {
      checking(edit && no_more_findings(*edit) ? edit : std::nullopt);
    };
  }
  SectionEdit edit = call_for(run, draft, index, findings, told);
  // Passes on both an error and a keep, so the double dereference below always has a section to
  // read.
  if (!edit || !*edit) return edit;
  if (!no_more_findings(**edit)) return std::nullopt;
  return edit;
}

std::expected<void, StageError> review_pass(const WriteRun& run, WrittenSections& written,
                                            writing::Generation& report, PassAhead* ahead) {
  auto outcomes = run_section_pass(
      run, written, {PartPass::reviewed, 0.88, 0.07, "Reviewing"},
      [&run, ahead](std::size_t i, const WrittenSections& draft) {
        OnChecking checking;
        if (ahead) {
          // `draft` is captured by reference and must stay alive until the section's check has
          // gone out; the index and pointer are copied.
          checking = [ahead, i, &draft](const std::optional<writing::ArticleSection>& edit) {
            // No edit means the section stays, so the draft's own version is reported as the one
            // the next step will see.
            ahead->reviewed(i, draft, edit ? *edit : draft.sections[i]);
          };
        }
        // Unlike the audit, the call is made even when the findings are empty.
        return call_for(run, draft, i, section_findings(run, draft.sections, i), checking);
      });
  if (!outcomes) return std::unexpected(std::move(outcomes.error()));
  const auto& sections = run.inputs.outline.sections;
  // Filled in after the pass has succeeded, by index, which gives outline order whatever order the
  // sections finished in. An error returns earlier and leaves both lists as they were.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    auto& list = (*outcomes)[i] == PassOutcome::kept ? report.review_kept_original
                                                     : report.reviewed_sections;
    list.push_back(sections[i].id);
  }
  return {};
}

std::expected<void, StageError> audit_pass(const WriteRun& run, WrittenSections& written,
                                           writing::Generation& report, PassAhead* ahead) {
  auto outcomes = run_section_pass(
      run, written, {PartPass::audited, 0.95, 0.03, "Auditing"},
      [&run, ahead](std::size_t i, const WrittenSections& draft) -> SectionEdit {
        OnChecking checking;
        if (ahead) {
          checking = [ahead, i, &draft](const std::optional<writing::ArticleSection>& edit) {
            ahead->audited(i, draft, edit ? *edit : draft.sections[i]);
          };
        }
        return audit_edit(run, i, draft, checking);
      });
  if (!outcomes) return std::unexpected(std::move(outcomes.error()));
  const auto& sections = run.inputs.outline.sections;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    // A kept section is recorded nowhere here, while the review has a list for it.
    if ((*outcomes)[i] != PassOutcome::kept) report.audited_sections.push_back(sections[i].id);
  }
  return {};
}

}  // namespace quillory::pipeline
