/*
 * Gives sections a last edit and takes a new version only when it passes a row of checks. An empty
 * result leaves the section as it was, whether no edit was needed or a check turned it down; a
 * StageError ends the pass. coherence_pass hands the sections to run_section_pass, coherence_edit
 * decides whether one needs the edit and gathers its facts, and cohere_section_call makes and
 * judges it. The checks that need no request come before the ground check, which does. An optional
 * PassAhead is told of the start, of candidates about to be checked and of settled sections.
 */
#include "pipeline/write/coherence.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/steps/ground_check.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/pass_ahead.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/section_call.hpp"
#include "pipeline/write/section_pass.hpp"
#include "text/article_polish.hpp"
#include "text/connectives.hpp"
#include "text/loose_ends.hpp"
#include "text/removals.hpp"
#include "text/reply_check.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_figures.hpp"
#include "text/section_prompt_text.hpp"
#include "text/section_sentences.hpp"
#include "text/term_context.hpp"
#include "text/unbacked_numbers.hpp"
#include "text/verdict_sections.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using text::Block;

constexpr int64_t kAroundMs = 10'000;
constexpr uint64_t kFewestWords = 40;

bool is_quote(const Block& block) { return std::holds_alternative<text::Quote>(block); }

// The first quote block of the old blocks goes back in after the first
// paragraph of the new ones (or at their end) when the edit lost every quote.
void restore_quote(std::vector<Block>& blocks, std::span<const Block> old_blocks) {
  // Any quote in the new blocks is enough, even a different one; the old quote returns only when
  // there is none at all.
  if (std::ranges::any_of(blocks, is_quote)) return;
  const auto old_quote = std::ranges::find_if(old_blocks, is_quote);
  if (old_quote == old_blocks.end()) return;
  const auto paragraph = std::ranges::find_if(
      blocks, [](const Block& b) { return std::holds_alternative<text::Paragraph>(b); });
  // Heading, paragraph, list becomes heading, paragraph, quote, list. The end is tested first
  // because std::next must not step past it. The quote is copied, so the old section stays whole
  // in case the edit is turned down later.
  blocks.insert(paragraph == blocks.end() ? blocks.end() : std::next(paragraph), *old_quote);
}

// The reply's blocks through the clean-up chain of an edit.
std::vector<Block> edited_blocks(writing::SectionOutput reply, const SectionInputs& inputs,
                                 const writing::ArticleSection& current,
                                 std::vector<text::Removal>& record) {
  reply = writing::insert_section_quote(std::move(reply));
  // When translating, the reply's own quotes are not used; restore_quote below brings back the old
  // section's first one.
  if (inputs.translating) std::erase_if(reply.blocks, is_quote);
  // Copied because repair_article takes the reply over, and the note on removed blocks needs the
  // state before it to compare with.
  const std::vector<Block> written = reply.blocks;
  text::SectionRepair repair =
      text::repair_article(std::move(reply), inputs.allowed_frame_ids, inputs.numbers,
                           inputs.language);
  text::note_removed_blocks(
      record, {"repair_article", "it names a frame or a number the job does not have"}, written,
      repair.section.blocks, inputs.language);
  // The material reaches 10 seconds past the section on both sides: a section from 60,000 to
  // 90,000 ms is cleaned against 50,000 to 100,000 ms.
  const text::SectionMaterial material{
      .heading = current.heading,
      .screen_text = inputs.screen_text,
      .frames = inputs.frames,
      .segments = inputs.segments,
      .from_ms = text::shift_ms(inputs.section.start_ms, -kAroundMs),
      .to_ms = text::shift_ms(inputs.section.end_ms, kAroundMs)};
  text::CleanedBlocks cleaned = text::clean_section_blocks(
      inputs.screen_terms, std::move(repair.section.blocks), material, inputs.language);
  std::ranges::move(cleaned.removals, std::back_inserter(record));
  std::vector<Block> blocks = text::noted_blocks(
      record, {"tidy_section", "it points at a quote or says the quote again"},
      std::move(cleaned.blocks), inputs.language,
      [&](std::vector<Block> b) { return text::tidy_section(std::move(b), inputs.language); });
  // Figures and the quote go back in after this function's removing steps, so that what those
  // steps took out can still be restored.
  text::append_missing_figures(blocks, inputs.section_frames);
  restore_quote(blocks, current.blocks);
  return blocks;
}

// The length and verdict rules: the edit keeps enough words and leaves no
// more of the section's verdicts unmentioned. What the edit lost, for the
// log, when it breaks one.
std::optional<std::string> substance_lost(const WriteRun& run,
                                          std::span<const writing::ArticleSection> before,
                                          std::size_t index,
                                          const writing::ArticleSection& edited) {
  const uint64_t now = text::section_word_count(edited.blocks);
  const uint64_t old = text::section_word_count(before[index].blocks);
  // The second test is 45 percent in whole numbers: of 200 old words, 90 are enough (9000 < 9000
  // is false) and 89 are not. The floor of 40 words holds whatever the old length, so for a
  // section of 60 words it is the stricter rule, as 45 percent would be 27.
  if (now < kFewestWords || 100 * now < 45 * old) {
    return fmt::format("kept only {} of its {} words", now, old);
  }
  // verdicts_for_prompt takes the whole list of sections, so the edit is judged in a copy where
  // only this section is replaced.
  std::vector<writing::ArticleSection> trial(before.begin(), before.end());
  trial[index] = edited;
  const text::Language& language = run.values.language;
  // Numbers are compared, not the verdicts themselves: an edit that drops one verdict and takes up
  // another leaves the count equal and passes.
  const std::size_t unmentioned =
      text::verdicts_for_prompt(run.values.verdicts, trial, index, language).size();
  const std::size_t were =
      text::verdicts_for_prompt(run.values.verdicts, before, index, language).size();
  // The subtraction is of unsigned values and is only reached when it cannot wrap; from 1
  // unmentioned before to 3 now, the log says 2.
  if (unmentioned > were)
    return fmt::format("left out {} of the facts it stated", unmentioned - were);
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<writing::ArticleSection>, StageError> cohere_section_call(
    const WriteRun& run, std::string_view system, std::span<const std::string> facts,
    std::span<const writing::ArticleSection> before, std::size_t index, const SectionInputs& inputs,
    const OnChecking& checking) {
  const writing::ArticleSection& current = before[index];
  const SectionFrames refs = frame_pointers(inputs.section_frames);
  // The same ids go into the prompt, into the call and into the test for lost figures, so the
  // reply is held to the figures it was told of.
  const std::vector<std::string> frame_ids = collect_frame_ids(refs);
  const json variables = {{"article_title", run.inputs.outline.title},
                          {"section", text::section_prompt_text(current)},
                          {"facts", facts},
                          {"figures", fmt::format("{}", fmt::join(frame_ids, ", "))},
                          {"budget", inputs.words}};
  auto answer = rewrite_call(StructuredStep::cohere_section, std::string(system), variables,
                             frame_ids, inputs);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    util::get_logger(kWriteLogTarget)
        ->warn("the last edit of section {} gave no usable answer ({}); it stays as it is",
               current.id, answer->reasons);
    return std::nullopt;
  }

  writing::SectionOutput& reply = answer->accepted->reply;
  // Tested on the raw reply, because edited_blocks moves it away and appends missing figures,
  // which would hide the loss.
  if (const std::size_t lost = figures_left_out(reply, current, frame_ids); lost > 0) {
    util::get_logger(kWriteLogTarget)
        ->warn("the last edit of section {} left out {} of its figure(s); it stays as it is",
               current.id, lost);
    return std::nullopt;
  }
  // Id, heading and times come from the current section, not from the reply. Warnings and removals
  // are copied and then added to, so a rejected edit leaves the current section's lists untouched.
  writing::ArticleSection edited{.id = current.id,
                                 .heading = current.heading,
                                 .start_ms = current.start_ms,
                                 .end_ms = current.end_ms,
                                 .blocks = {},
                                 .warnings = current.warnings,
                                 .removals = current.removals};
  std::vector<Block> blocks = edited_blocks(std::move(reply), inputs, current, edited.removals);
  // The edit keeps no sentence whose numbers the video never gives; the
  // section's warnings name them.
  edited.blocks = text::drop_unknown_numbers_with_warning(
      std::move(blocks), inputs.numbers.numbers, inputs.language, edited.warnings, edited.removals);
  // Measured after the clean-up and the number rule, since both can take words out; what counts is
  // the text that would replace the section.
  if (const auto lost = substance_lost(run, before, index, edited)) {
    util::get_logger(kWriteLogTarget)
        ->warn("the last edit of section {} {}; it stays as it is", current.id, *lost);
    return std::nullopt;
  }

  const std::vector<std::string> sentences =
      text::paragraph_sentences(edited.blocks, inputs.language);
  // An edit without paragraph sentences is not announced, though the ground check below is still
  // called with the empty list.
  if (checking && !sentences.empty()) checking(edited);
  // The old section is the source text here, so a sentence that is true to the video but new to
  // the section can count as unsupported.
  auto check = ground_check_call("The section as it stood:\n" + text::section_prompt_text(current),
                                 "", "", sentences, inputs.job, Framing::no);
  if (!check) return std::unexpected(std::move(check.error()));
  // One unsupported sentence is enough to turn down the whole edit; the sentence is not cut out on
  // its own.
  if (!check->unsupported.empty()) {
    util::get_logger(kWriteLogTarget)
        ->warn(
            "the last edit of section {} added {} sentence(s) with something new in it; it stays "
            "as it is",
            current.id, check->unsupported.size());
    return std::nullopt;
  }
  return edited;
}

SectionEdit coherence_edit(const WriteRun& run, std::size_t index, const WrittenSections& draft,
                           const OnChecking& checking) {
  auto setup = pass_section(run, draft, index);
  if (!setup) return std::unexpected(std::move(setup.error()));
  const std::vector<std::string> findings = section_findings(run, draft.sections, index);
  // A section that does not meet this test returns here and costs neither the edit request nor the
  // ground check.
  if (!text::opens_with_connective(draft.sections[index], findings.size())) return std::nullopt;
  json verdicts = section_verdict_objects(run.values.verdicts, run.values.ranges, index);
  // Narrows only the facts put into the prompt; substance_lost still counts over the run's full
  // list of verdicts.
  drop_positive_verdicts(verdicts);
  const std::vector<std::string> facts = verdict_statements(verdicts);
  return cohere_section_call(run, setup->system, facts, draft.sections, index,
                             pass_section_inputs(run, draft, index, *setup), checking);
}

std::expected<void, StageError> coherence_pass(const WriteRun& run, WrittenSections& written,
                                               PassAhead* ahead) {
  if (ahead) ahead->cohering(written);
  // Without `ahead` both callbacks stay empty; cohere_section_call tests `checking` for that
  // before it calls it.
  OnSettled settled;
  if (ahead) {
    settled = [ahead](std::size_t i, const writing::ArticleSection& section) {
      ahead->cohered(i, section);
    };
  }
  auto outcomes = run_section_pass(
      run, written, {PartPass::cohered, 0.98, 0.02, "Editing"},
      [&run, ahead](std::size_t i, const WrittenSections& draft) -> SectionEdit {
        OnChecking checking;
        if (ahead) {
          // `draft` is captured by reference, which holds because `checking` is used only while
          // coherence_edit below is running. An empty edit is reported as the section as drafted.
          checking = [ahead, i, &draft](const std::optional<writing::ArticleSection>& edit) {
            ahead->cohere_checking(i, edit ? *edit : draft.sections[i]);
          };
        }
        return coherence_edit(run, i, draft, checking);
      },
      settled);
  // Only a failure is passed on; the outcomes themselves are not needed here.
  if (!outcomes) return std::unexpected(std::move(outcomes.error()));
  return {};
}

}  // namespace quillory::pipeline
