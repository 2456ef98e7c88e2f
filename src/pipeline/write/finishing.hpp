// The last steps of the thorough write stage, after the section passes:
// the fixed lists placed around the sections, the framing (title, summary,
// introduction, conclusion, search data and FAQ) asked of the model and
// checked against the written sections, or the outline's when no usable
// framing came; the article-wide passes, the framing audit, the FAQ,
// proofreading, list numbers, search-engine issues, the clean-up and the
// quality gate; then "article.json" and the last progress, 1.0 "{n} words".
//
// Calls that do not need each other's answers run side by side: the lists
// beside the framing (both read the written sections only), the FAQ call
// beside the audit's ground checks, the proofreading batches.
//
// None of these steps reads or writes "article_parts": a re-run repeats
// them all, model calls included. A stop ends the calls in flight through
// the completer's token; the one stop test is made before "article.json"
// is written, so a stop never leaves an article made without a step.
// Runs on the stage's thread and threads of its own. Logs the FAQ counts of
// the framing to quillory_lib::pipeline::write.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "jobs/stage_error.hpp"
#include "pipeline/write/run_values.hpp"
#include "pipeline/write/settle.hpp"
#include "writing/article.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// The framing fields of the article.
struct ArticleFraming {
  std::string title;
  std::string summary;
  std::string intro;
  std::string conclusion;
  writing::Seo seo;
  std::vector<writing::FaqItem> faq;
  bool operator==(const ArticleFraming&) const = default;
};

// The outline's title and summary and the slug of its title; nothing else.
ArticleFraming fallback_framing(const writing::Outline& outline);

// The framing call's result: the reply, or none with why.
struct FramingAnswer {
  std::optional<writing::IntroConclusionReply> reply;
  std::optional<Unusable> miss;  // with no reply: the last call's cause
};

// The framing reply, or none when the model gave no usable one or a
// blocking problem remains in it (a blocking problem counts as an answer
// that did not hold what was asked), in either case after a second call;
// each failed call logs a warning with its reasons or problems. Errors:
// permanent with the renderer's text, the provider's.
std::expected<FramingAnswer, jobs::StageError> framing_reply(
    const WriteRun& run, std::span<const writing::ArticleSection> sections);

// The framing taken from a usable reply: search data trimmed, the texts
// cleaned, the FAQ cleaned and fact-checked against `sections` (more
// than 90 % of the entries unsupported: the check is not trusted; a text
// rebuilt keeps its old form unless at least half of its characters stay),
// an empty summary from the outline, repeats of the summary dropped.
// Errors: the fact check's.
std::expected<ArticleFraming, jobs::StageError> framing_from_reply(
    const WriteRun& run, writing::IntroConclusionReply reply,
    std::span<const writing::ArticleSection> sections);

// The fixed lists' and the framing's steps over `sections`, run only as
// far as their requests, which `run`'s completer sends ahead
// (SendAheadCompleter); nothing is kept.
void send_lists_and_framing_ahead(const WriteRun& run,
                                  std::vector<writing::ArticleSection> sections);

// Every step after the section passes, to "article.json" and the final
// progress. `report` comes from the passes, `fallbacks` from settling
// them: their warnings join the job's. Errors: the steps' own, as
// stage_error_from_ai or the renderer make them; permanent with the gate's
// message (no file written; when a section fell back for a known cause,
// unusable_failure of that cause instead, the gate's failing then being
// the model's answers, not the video) or with the file error's text;
// interrupted when a stop was requested (no file written).
std::expected<void, jobs::StageError> finish_article(const WriteRun& run,
                                                     std::vector<writing::ArticleSection> sections,
                                                     writing::Generation report,
                                                     Fallbacks fallbacks = {});

}  // namespace quillory::pipeline
