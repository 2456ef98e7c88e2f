// What one run of the thorough write stage reads from the job folder, what
// it computes from that once for all of its sections, and the lists its
// section loops grow. The stage owns all of them for the length of the run;
// the steps of each section borrow them through a WriteRun. Never written
// to a file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/steps/language_check.hpp"
#include "pipeline/write/stage_progress.hpp"
#include "text/filters.hpp"
#include "text/language.hpp"
#include "text/numbers.hpp"
#include "text/section_context.hpp"
#include "text/term_context.hpp"
#include "text/verdict_sections.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kWriteLogTarget = "quillory_lib::pipeline::write";

// The job-folder inputs of a run.
struct WriteInputs {
  writing::Outline outline;                // "outline.json"; frame ids cleared for talk formats
  std::vector<media::FrameRecord> frames;  // "frames.json", or none
  std::vector<media::Segment> segments;    // the segments of "transcript.json"
  std::optional<std::string> transcript_language;  // the language it names, if any
  std::string video_title;                 // the title of "source.json", or ""
};

// Computed once per run, in this order, before the first section.
struct RunValues {
  text::TextIndex allowed_numbers;     // said in the transcript or shown on screen
  text::NameLists spoken_names;        // reviews without first person only
  text::TermContext screen_terms;      // with a copy of spoken_names
  uint32_t target_words = 0;           // T: the article's length, 300..6000
  uint32_t words_per_section = 0;      // an average section's words, 60..500
  bool translating = false;            // the article's language is not the video's
  // The article's language (English when unknown), whose rules cut its sentences.
  text::Language language = text::Language::english();
  LanguageJudge judge;  // every written part is checked to be in the article's language
  std::string system_prompt;           // the "system" template for the whole article
  uint64_t transcript_budget = 0;      // words of one section's excerpt
  std::filesystem::path parts_folder;  // the job's "article_parts"
  std::vector<writing::Verdict> verdicts;
  std::vector<text::SectionRange> ranges;  // one per outline section, in outline order
  std::string plan;  // article_plan_text of the outline and the verdicts: what every section covers
};

// values.translating as the review steps and text::CopiedVerdicts take it.
inline text::Translating translating_of(const RunValues& values) {
  return values.translating ? text::Translating::yes : text::Translating::no;
}

// One element per outline section handled so far, in outline order.
struct WrittenSections {
  std::vector<writing::ArticleSection> sections;
  std::vector<text::SectionContext> contexts;
  // Per outline section: why this run's draft fell back to the key points.
  std::vector<std::optional<Unusable>> fallbacks;
};

// What the per-section steps of a run borrow from it.
struct WriteRun {
  Completer& completer;         // the run's router, without the job's stop token
  jobs::StageContext& context;  // the job, its folder, events and progress writes
  StageProgress& progress;      // every report of the stage
  const WriteInputs& inputs;
  const RunValues& values;
  StepNotes* notes = nullptr;  // the steps' fallbacks, for the job's warnings
};

// ---- reading the inputs and computing the values ----

// The inputs in the order of their files: "outline.json" (required; for
// podcast and interview jobs every section's frame ids are emptied at
// once), "frames.json" (none when missing or broken), "transcript.json"
// (required), "source.json" (an empty title when missing or broken).
// Errors: permanent with the file error's or the reader's own text, and
// "outline.json: the section id \"{id}\" appears twice" for a repeated id
// (two sections would share their files).
std::expected<WriteInputs, jobs::StageError> read_write_inputs(const std::filesystem::path& job_dir,
                                                               records::ContentType content_type);

// T: the job's target held within 300..6000, else the format's length.
uint32_t article_target_words(const records::JobOptions& options);

// The words of one section's excerpt: 4500, except when the job is not
// cloud-only, its routing sends "write" to exactly "local" and a local
// writing model is installed: then (C − 3800) × 0.75 of that model's
// context C on a computer of `total_memory` bytes, rounded down and held
// within 600..4500.
uint64_t transcript_budget(const records::JobOptions& options, const records::Routing& routing,
                           const std::filesystem::path& data_dir, uint64_t total_memory);

// transcript_budget for the job of `context` on the services' computer
// (its memory 0 without system info).
uint64_t run_transcript_budget(const PipelineServices& services, const jobs::StageContext& context);

// list_verdicts over the transcript's segments and the frames, the chunks
// cut to the transcript budget, numbers read in the transcript's language
// (spoken_language_of). Errors: list_verdicts'.
std::expected<std::vector<writing::Verdict>, jobs::StageError> list_run_verdicts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    const std::optional<std::string>& transcript_language, uint64_t transcript_budget);

// The values of a run up to the verdicts: without the verdicts, the ranges
// and the plan, the folder of section files named but not made. Error: the
// system prompt's rendering error.
std::expected<RunValues, jobs::StageError> values_before_verdicts(const PipelineServices& services,
                                                                  const jobs::StageContext& context,
                                                                  const WriteInputs& inputs);

// The values of a run, in the order of RunValues; creates the folder of section files
// and lists the verdicts (list_verdicts: "verdicts.json" when it reads,
// else the model steps through `completer`). Errors: the system prompt's
// rendering error, permanent with the file error's text when the
// folder of section files cannot be made, and list_verdicts' own errors. The services'
// system info gives the memory; without one it counts as 0, the smallest
// computer.
std::expected<RunValues, jobs::StageError> build_run_values(const PipelineServices& services,
                                                            Completer& completer,
                                                            const jobs::StageContext& context,
                                                            const WriteInputs& inputs);

}  // namespace quillory::pipeline
