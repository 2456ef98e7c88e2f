/*
 * Carries a Draft from the writer's reply to the finished section. The repair, the block clean-up,
 * the quote check and the tidying change its blocks first, and what is left is cut into the
 * numbered sentences that the ground check judges. finished_section then applies the verdict and
 * builds the result, and it may run twice: once on a copy for before_check and once for the return
 * value. Along the way, what a step takes out is recorded in the removals with its reason, and
 * what the reader should know goes into the warnings.
 */
#include "pipeline/steps/grounding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "pipeline/common/step_notes.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/quote_check.hpp"
#include "text/headings.hpp"
#include "text/loose_ends.hpp"
#include "text/removals.hpp"
#include "text/repeats.hpp"
#include "text/reply_check.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_context.hpp"
#include "text/section_figures.hpp"
#include "text/section_sentences.hpp"
#include "text/unbacked_numbers.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace uni = util::unicode;
using jobs::StageError;
using text::Block;

// Widens the section's range at both ends for the clean-up's material: a section from 60,000 to
// 120,000 ms is looked up from 50,000 to 130,000 ms, so words spoken just across a section border
// still count.
constexpr int64_t kQuoteMarginMs = 10'000;
constexpr uint64_t kTrustedUnsupportedPercent = 90;

// The section between the reply and the ArticleSection. The steps add to warnings and removals in
// the order they run, so moving a step also changes the order in which its notes appear.
struct Draft {
  std::string heading;
  std::vector<Block> blocks;
  std::vector<std::string> warnings;
  std::vector<text::Removal> removals;
};

// The reply with its quote in the blocks (none while translating: a quote
// would be in the video's language), repaired against the job's frames and
// transcript; the repair's notes start the warnings.
Draft repaired_draft(writing::SectionOutput section, const SectionInputs& inputs) {
  // The quote has to be in the blocks before anything else happens: the branch for translated
  // articles finds it there to erase it, and the later quote check reads the blocks alone.
  section = writing::insert_section_quote(std::move(section));
  std::vector<text::Removal> removals;
  if (inputs.translating) {
    const std::vector<Block> quoted = section.blocks;
    std::erase_if(section.blocks,
                  [](const Block& b) { return std::holds_alternative<text::Quote>(b); });
    text::note_removed_blocks(
        removals, {"repaired_draft", "a quote in the video's language, in a translated article"},
        quoted, section.blocks, inputs.language);
  }
  // Copied because repair_article consumes the section and the note below compares before with
  // after. Taken after the quote was erased; an earlier copy would record that quote a second
  // time, under the repair's reason.
  const std::vector<Block> written = section.blocks;
  text::SectionRepair repair = text::repair_article(std::move(section), inputs.allowed_frame_ids,
                                                    inputs.numbers, inputs.language);
  Draft draft{std::move(repair.section.heading), std::move(repair.section.blocks),
              std::move(repair.notes), std::move(removals)};
  text::note_removed_blocks(
      draft.removals, {"repair_article", "it names a frame or a number the job does not have"},
      written, draft.blocks, inputs.language);
  // The fallback is set here, not at the end, because the clean-up, the quote check and the note
  // on a failed ground check already use the heading.
  if (uni::trim(draft.heading).empty()) draft.heading = inputs.section.heading;
  return draft;
}

// Labels speech and screen text separately and sends both, so a statement that was shown but never
// spoken can still count as backed.
std::string ground_source(const SectionInputs& inputs) {
  return fmt::format("Transcript of this part of the video:\n{}\n\nWhat the screen showed:\n{}",
                     inputs.transcript, inputs.screen_text);
}

// Removes the flagged sentences, unless more than 90 % of them are
// unsupported: then the check is not trusted and only the reader is told.
void apply_ground_check(Draft& draft, const GroundResult& result, uint64_t sentences,
                        const text::Language& language) {
  // The comparison is strict and counts unsupported sentences, not repeats. Of ten sentences with
  // nine unsupported, 900 > 900 is false and the flagged ones go; with all ten, 1000 > 900 holds,
  // and the early return leaves the whole text in place, repeats included.
  if (sentences > 0 && result.unsupported.size() * 100 > sentences * kTrustedUnsupportedPercent) {
    draft.warnings.emplace_back(kUncheckedSectionWarning);
    return;
  }
  if (result.flagged.empty()) return;
  draft.blocks = text::noted_blocks(
      draft.removals,
      {"ground_check", "the fact check found it unsupported by the video, or a repeat"},
      std::move(draft.blocks), language, [&](std::vector<Block> blocks) {
        return text::filter_paragraph_sentences(std::move(blocks), result.flagged, language);
      });
  draft.warnings.push_back(
      fmt::format("{} sentence(s) were removed because the video does not support them.",
                  result.flagged.size()));
}

// A heading that is only a field name gives way to the outline's, or, when
// that is one too, to the first paragraph's opening words where there are
// some.
std::string settled_heading(std::string heading, const SectionInputs& inputs,
                            const std::vector<Block>& blocks) {
  if (!text::is_structure_label(heading)) return heading;
  if (!text::is_structure_label(inputs.section.heading)) return inputs.section.heading;
  return text::heading_from_first_paragraph(blocks, inputs.language).value_or(std::move(heading));
}

// The problems that still apply, as warnings: a numbers problem only while
// the text still writes a number the video never gives.
void add_problem_warnings(Draft& draft, std::vector<std::string> problems,
                          const SectionInputs& inputs) {
  // Measured again on the final blocks, because the steps before may have removed the sentence
  // that held the number the problem complained about.
  const bool unmatched = !text::unknown_numbers(text::blocks_prompt_text(draft.blocks),
                                                inputs.numbers.numbers, inputs.language)
                              .empty();
  for (std::string& problem : problems) {
    // The kind of problem is recognised by the word "numbers" in its text. Rewording those
    // messages where they are made, or using the word in another kind of message, changes which
    // warnings survive here.
    if (!unmatched && problem.find("numbers") != std::string::npos) continue;
    if (is_wrong_language_problem(problem)) continue;
    draft.warnings.push_back("Check this section: " + std::move(problem));
  }
}

// The steps after the ground check: its result applied, loose ends
// dropped, the left-out figures back, the heading settled, the problems as
// warnings.
writing::ArticleSection finished_section(Draft draft, const GroundResult& ground,
                                         uint64_t sentences, std::vector<std::string> problems,
                                         const SectionInputs& inputs) {
  // Has to come first: the result's sentence numbers fit the blocks only as they were when the
  // check went out. Loose ends follow, since a removal can leave a sentence pointing at something
  // now gone, and the heading is settled last because its fallback reads the first paragraph that
  // remains.
  apply_ground_check(draft, ground, sentences, inputs.language);
  draft.blocks = text::noted_blocks(
      draft.removals, {"drop_loose_ends", "it points at something the section no longer holds"},
      std::move(draft.blocks), inputs.language,
      [](std::vector<Block> b) { return text::drop_loose_ends(std::move(b)); });
  text::append_missing_figures(draft.blocks, inputs.section_frames);
  draft.heading = settled_heading(std::move(draft.heading), inputs, draft.blocks);
  add_problem_warnings(draft, std::move(problems), inputs);
  const writing::OutlineSection& outline = inputs.section;
  return writing::ArticleSection{.id = outline.id,
                                 .heading = std::move(draft.heading),
                                 .start_ms = outline.start_ms,
                                 .end_ms = outline.end_ms,
                                 .blocks = std::move(draft.blocks),
                                 .warnings = std::move(draft.warnings),
                                 .removals = std::move(draft.removals)};
}

}  // namespace

std::expected<writing::ArticleSection, StageError> ground_section(writing::SectionOutput section,
                                                                  std::vector<std::string> problems,
                                                                  const SectionInputs& inputs) {
  const writing::OutlineSection& outline = inputs.section;
  Draft draft = repaired_draft(std::move(section), inputs);

  const text::SectionMaterial material{.heading = draft.heading,
                                       .screen_text = inputs.screen_text,
                                       .frames = inputs.frames,
                                       .segments = inputs.segments,
                                       .from_ms = text::shift_ms(outline.start_ms, -kQuoteMarginMs),
                                       .to_ms = text::shift_ms(outline.end_ms, kQuoteMarginMs)};
  // Runs before the quote check, which needs the screen_trigrams found here as well as the cleaned
  // blocks.
  text::CleanedBlocks cleaned = text::clean_section_blocks(
      inputs.screen_terms, std::move(draft.blocks), material, inputs.language);
  std::ranges::move(cleaned.removals, std::back_inserter(draft.removals));
  // A copy for the comparison below, since the quote check takes the blocks over.
  const std::vector<Block> quoted = cleaned.blocks;
  auto checked = check_section_quotes(std::move(cleaned.blocks), inputs.job,
                                      cleaned.screen_trigrams, draft.heading);
  if (!checked) return std::unexpected(std::move(checked.error()));
  text::note_removed_blocks(draft.removals,
                            {"check_section_quotes", "the quote is not what the video says"},
                            quoted, *checked, inputs.language);
  // Follows the quote check so that sentences are weighed against the quotes that stay, not
  // against one about to be removed.
  draft.blocks = text::noted_blocks(
      draft.removals, {"tidy_section", "it points at a quote or says the quote again"},
      std::move(*checked), inputs.language,
      [&](std::vector<Block> b) { return text::tidy_section(std::move(b), inputs.language); });
  // The repair turn is over: a sentence with a number the video never
  // gives (said, or shown on screen) is not published.
  draft.blocks =
      text::drop_unknown_numbers_with_warning(std::move(draft.blocks), inputs.numbers.numbers,
                                              inputs.language, draft.warnings, draft.removals);

  // The check's sentence numbers are positions in this list, and filter_paragraph_sentences later
  // applies them to draft.blocks. Any edit of the blocks between here and finished_section would
  // make it remove the wrong sentences.
  const std::vector<std::string> sentences =
      text::paragraph_sentences(draft.blocks, inputs.language);
  // The empty result flags nothing, so this is the section as it stands if the check finds no
  // fault. The draft and the problems are passed as copies because both are needed again below;
  // the final section can still differ from this one.
  if (inputs.before_check && !sentences.empty())
    inputs.before_check(finished_section(draft, {}, sentences.size(), problems, inputs));
  // The source and the instructions are temporary strings passed as views; they live until this
  // call returns, so the check must not hold on to them.
  auto ground =
      ground_check_call(ground_source(inputs), inputs.job.options.extra_instructions.value_or(""),
                        inputs.earlier, sentences, inputs.job, Framing::no);
  if (!ground) return std::unexpected(std::move(ground.error()));
  // Not an error: the note goes to the job, and the empty sets then pass through finished_section
  // like a check that found nothing, so loose ends, figures and heading are still settled.
  if (ground->miss) {
    note_fallback(inputs.job.notes,
                  fmt::format("The fact check of section \u201c{}\u201d", draft.heading),
                  *ground->miss, "its text is kept as written, unchecked");
  }
  return finished_section(std::move(draft), *ground, sentences.size(), std::move(problems), inputs);
}

}  // namespace quillory::pipeline
