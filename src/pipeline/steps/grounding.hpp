// Section grounding: turns a section writer's reply into the article's
// final section, checked against the video. The reply's quote goes into the
// blocks, figures and quotes are checked against the job's frames and
// transcript, the blocks are cleaned, each quote is put to the quote check,
// a sentence or item with a number that is neither said nor shown goes,
// the section is tidied (nothing goes for its length: the review pass,
// which is told the budget, shortens), and the ground check names the
// sentences the video does not back or that only repeat; those are removed
// unless more than 90 % of the sentences are unsupported, when the check
// is not trusted and the reader is told to read the section instead. The
// section's frames the writer left out come back as figures.
//
// Warnings, in this order: the repair's removal notes, the note naming the
// numbers that took sentences with them (unknown_numbers_warning), at most
// one ground-check warning, then "Check this section: {problem}" for each
// problem of the write stage that still applies (one of another language
// is left to the check of the finished article, which names the section). The call does not read
// the job's stop request; the write stage tests it between sections. Runs
// on the caller's thread; the inputs are borrowed for the call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/steps/language_check.hpp"
#include "text/language.hpp"
#include "text/numbers.hpp"
#include "text/term_context.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// What the write stage lends the grounding of one section.
struct SectionInputs {
  CallContext job;                                           // the model steps' completer, options
  const writing::OutlineSection& section;                    // id, heading and range kept
  const std::unordered_set<std::string>& allowed_frame_ids;  // figures must show one of these
  const text::TextIndex& numbers;              // the transcript and the numbers said or shown
  const text::TermContext& screen_terms;       // the run's terms, for the block clean-up
  std::span<const media::FrameRecord> frames;  // all of the job's frames
  std::span<const media::Segment> segments;    // all of the transcript's segments
  std::string_view screen_text;                // what the screen showed around the section
  std::string_view screen_lines;               // the same, one line per frame (not read here)
  std::string_view transcript;                 // what was said around the section
  std::span<const media::FrameRecord> section_frames;   // the frames chosen for the section
  std::string_view earlier;                             // what the earlier sections say
  uint32_t words = 0;                                   // the section's word budget (prompts)
  bool translating = false;                             // the article's language is not the video's
  text::Language language = text::Language::english();  // the article's; its rules cut sentences
  LanguageJudge judge = {};  // the language every written part must be in
  // Told, on the calling thread as the ground check goes out, the section
  // the check gives when it flags nothing, so that what follows it can be
  // asked for meanwhile; not told when no check goes out.
  std::function<void(const writing::ArticleSection&)> before_check = {};
};

inline constexpr std::string_view kUncheckedSectionWarning =
    "This section could not be checked against the video reliably. Read it before publishing.";

// The grounded section: the outline section's id, start_ms and end_ms, the
// settled heading, blocks and warnings. `problems` are the write stage's
// leftover problems of the reply; one that mentions "numbers" is dropped
// when no number of the grounded text is missing from `numbers`. Errors:
// the quote check's or the ground check's, returned at once with no
// section.
std::expected<writing::ArticleSection, jobs::StageError> ground_section(
    writing::SectionOutput section, std::vector<std::string> problems, const SectionInputs& inputs);

}  // namespace quillory::pipeline
