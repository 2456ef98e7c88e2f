// The write stage of a fast job: the facts are taken out of the video once
// (or read back from "facts.json"), the article is sized from them, from
// the job's length option and from the video's duration, and one
// "fast_article" call writes the whole article, whose framing and body
// numbers must come from the facts or from the video. The checked reply
// and the values made on the way (FastDraft) then go to the assembly
// (pipeline/fast/fast_assembly.hpp), which writes "article.json".
//
// Inputs: "transcript.json" (required), "frames.json" and "source.json"
// (optional: a file that is missing or does not read counts as absent).
// Progress 0.05 before the facts, 0.35 before the call. Its requests carry
// the stage's stop token, so a pause or cancel ends the calls in flight and
// the stage ends interrupted (a failure while a stop is requested counts as
// one, PipelineRunner); the facts chunks and the checks run side by side.
// Runs on the worker's thread and threads of its own. Logs go to
// quillory_lib::pipeline::fast.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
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
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/steps/language_check.hpp"
#include "records/job.hpp"
#include "text/article_checks.hpp"
#include "text/language.hpp"
#include "text/numbers.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kFastLogTarget = "quillory_lib::pipeline::fast";

// The sentence the quality gate fails an empty article with, too.
inline constexpr std::string_view kTooFewFacts = text::kTooFewFacts;

// The size asked of the article.
struct FastSizing {
  uint32_t length_cap = 0;         // the job's target held within 300..6000, else the format's
  uint32_t words = 0;              // words asked for: min(max(2.2 × facts words, 500), cap)
  uint32_t min_sections = 0;       // 2..13
  uint32_t max_sections = 0;       // 3..14, above min_sections
  uint32_t words_per_section = 0;  // words / max_sections
  uint32_t max_tokens = 0;         // the call's first budget: min(3 × words + 3000, 14000)
  bool operator==(const FastSizing&) const = default;
};

// The sizing from the facts' word count, the job's `target_words` and
// `format`, and the duration (under a minute, or negative, counts as one
// minute; one and a half sections per minute). Pure.
FastSizing fast_sizing(uint64_t facts_words, const records::JobOptions& options,
                       int64_t duration_ms);

// "mm:ss" of a fact time: whole seconds (negative as 0), minutes and
// seconds each at least two digits: 65 s gives "01:05", 6000 s "100:00".
std::string fact_clock_time(int64_t timestamp_ms);

// One object per fact, in order: "id" (1-based position), "time"
// (fact_clock_time), "kind" and "statement" as stored.
nlohmann::json fact_prompt_items(std::span<const writing::Verdict> facts);

// The statements in fact order, joined with "\n".
std::string facts_text(std::span<const writing::Verdict> facts);

// The call's own check of a reply, in this order: "write at least two
// sections, each with text" when it has fewer than two sections or one with
// no blocks; "these numbers are not in the facts: {numbers}. Use only
// numbers from the facts" for the numbers of the summary, intro, conclusion
// and block texts (paragraphs, list items joined with a space), read as
// `language` writes them, that `known` does not know (the facts' numbers
// are among them), each named once as written (title, headings, meta
// fields, keywords, FAQ and lists are not read for numbers); then the texts
// in another language than the judge's (the framing's, each section's and
// the lists'); last brand::never_use_words_problem of `avoid` over the
// title, search title and description, summary, framing, block texts,
// headings and FAQ.
std::vector<std::string> fast_article_problems(const writing::FastArticle& reply,
                                               const text::TextIndex& known,
                                               const text::Language& language,
                                               const LanguageJudge& judge = {},
                                               std::span<const std::string> avoid = {});

// What the first half hands to the assembly; built once per run.
struct FastDraft {
  media::Transcript transcript;
  std::vector<media::FrameRecord> frames;  // empty without a readable "frames.json"
  std::string video_title;                 // "" without a readable "source.json"
  int64_t duration_ms = 0;  // the source's when above 0, else the last segment end, else 0
  std::vector<writing::Verdict> facts;  // at least three, numbered from 1 in the prompt
  std::string facts_text;
  FastSizing sizing;
  // Said in the transcript, or written in the frames' visible texts or in
  // the facts (all read in the video's language).
  text::TextIndex known;
  writing::FastArticle reply;  // the accepted reply; a second reply's leftover problems dropped
  // The article is written in another language than the video's
  // (prompts::ArticleLanguage::translating), so the facts are in the video's language.
  bool translating = false;
  // The article's language (English when unknown), whose rules cut its sentences.
  text::Language language = text::Language::english();
  LanguageJudge judge;  // every written part is checked to be in the article's language
};

// The first half of the stage: inputs, facts, sizing and the checked reply.
// Errors: permanent with the file system's or the reader's text for
// "transcript.json"; the facts step's error unchanged; permanent
// text::too_few_facts_message (of the transcript's words and where the
// facts step's model runs) for two facts or fewer, whose "facts.json" is removed so a
// retry extracts them again (a failed removal is logged as a warning);
// permanent with the template's text when a prompt does not render; the
// provider's error as stage_error_from_ai makes it; unusable_failure of
// "The article" when neither attempt was usable (permanent for answers cut
// off or refused, which the same model repeats; retryable otherwise), the
// reasons then logged. Writes no file but "facts.json".
std::expected<FastDraft, jobs::StageError> draft_fast_article(Completer& completer,
                                                              jobs::StageContext& context);

// The stage body: draft_fast_article, then the assembly, through the
// router under the job's routing and AI mode.
std::expected<void, jobs::StageError> run_fast_write(const PipelineServices& services,
                                                     jobs::StageContext& context);

}  // namespace quillory::pipeline
