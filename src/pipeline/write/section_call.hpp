// What the section calls of the thorough write stage share: the writing
// call, the review and audit calls and the coherence edit all render the
// "system" template for the section's words, send the limited section
// schema with the section's frames, and hold each reply to the same check.
// The later passes also borrow one section's grounding inputs from its
// SectionContext, and judge a section by the same findings.
//
// Pure apart from the rendering; any thread. Everything returned
// borrows from the run and the section setup it was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/steps/grounding.hpp"
#include "pipeline/write/parts_folder.hpp"
#include "pipeline/write/run_values.hpp"
#include "text/numbers.hpp"
#include "writing/article.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// The "system" template for a section of `words` words in an article of
// the run's length. Error: the renderer's (permanent).
std::expected<std::string, jobs::StageError> section_system_prompt(
    const records::JobOptions& options, const RunValues& run, uint32_t words);

// section_schema_limited with the frame ids and words / 60 + frames + 3.
nlohmann::json section_reply_schema(std::span<const std::string> frame_ids, uint32_t words);

// The check every section reply is held to: section_output_problems with the
// brand voice's forbidden words, the allowed frame ids and the run's
// numbers, read in the article's language; quotes do not count while
// translating; last, the section in another language than the judge's.
// Borrows its arguments.
ReplyCheck<writing::SectionOutput> section_reply_check(
    const records::JobOptions& options, const std::unordered_set<std::string>& allowed_frame_ids,
    const text::TextIndex& numbers, bool translating, const text::Language& language,
    const LanguageJudge& judge);

// The findings of written section `index`, for review, audit and
// coherence alike: section_rule_findings (the focus keyword tested once an
// earlier section's heading holds it), then a line per verdict the section
// takes but leaves out (verdicts_for_prompt). Requires: index < size.
std::vector<std::string> section_findings(const WriteRun& run,
                                          std::span<const writing::ArticleSection> sections,
                                          std::size_t index);

// What a later pass holds for one section while it works on it: the
// outline section's frames, the allowed ids of its context, the tail of
// the sections before it and its system prompt.
struct PassSection {
  std::vector<media::FrameRecord> frames;       // section_frames of the outline section's ids
  std::vector<std::string> frame_ids;           // their ids, in order: the schema's figures
  std::unordered_set<std::string> allowed_ids;  // the SectionContext's frame ids
  std::string earlier;                          // previous_sections_tail of sections 0 … i − 1
  std::string system;                           // section_system_prompt for the context's words
};

// The setup of written section `index` as it stands. Error: the system
// prompt's. Requires: index names an outline section and a context.
std::expected<PassSection, jobs::StageError> pass_section(const WriteRun& run,
                                                          const WrittenSections& written,
                                                          std::size_t index);

// The review or coherence step's call: its template rendered with the
// variables (a template that does not render fails permanent with the
// renderer's text), sent with the system text, the schema of the frame ids and the
// inputs' words, and held to section_reply_check of the inputs. The reply
// is checked and returned without the labels of the section's prompt text
// it copied (strip_review_labels).
CallOutcome<writing::SectionOutput> rewrite_call(StructuredStep step, const std::string& system,
                                                 const nlohmann::json& variables,
                                                 std::span<const std::string> frame_ids,
                                                 const SectionInputs& inputs);

// The number of frames the section shows as figures, among those the
// reply's schema offers (`offered`), that the reply shows in none of its
// figures. A rewrite that leaves one out is refused: the figure is gone
// from its place, and often stands in the rewrite as a paragraph of its
// caption.
std::size_t figures_left_out(const writing::SectionOutput& reply,
                             const writing::ArticleSection& current,
                             std::span<const std::string> offered);

// The frames as the prompt builders borrow them.
std::vector<const media::FrameRecord*> frame_pointers(std::span<const media::FrameRecord> frames);

// Writes the pass's rewrite of section `index` as its file, then puts it in
// the section's place. Error: permanent with the file error's text; the
// section then stays.
std::expected<void, jobs::StageError> store_rewrite(const WriteRun& run, std::size_t index,
                                                    PartPass pass, writing::ArticleSection rewrite,
                                                    WrittenSections& written);

// The grounding inputs of the section, from its context and the run.
SectionInputs pass_section_inputs(const WriteRun& run, const WrittenSections& written,
                                  std::size_t index, const PassSection& setup);

}  // namespace quillory::pipeline
