// The second half of the fast write stage: the checked reply becomes the
// stored article. Its sections are built and held to the facts
// (pipeline/fast/fast_sections.hpp), the key facts the model left out are
// added (not in a translated article: the facts are in the video's
// language), frames placed (their captions translated when they are in
// another language than the article: pipeline/fast/caption_translation.hpp),
// every body sentence and every framing sentence checked against the facts
// by the ground check, the fixed lists added, the article polished, its FAQ
// topped up and proofread, and it passes the quality gate before
// "article.json" is written, whole, at the very end.
//
// The body check's batches run side by side, and beside them the framing
// check against the body as it stands before them, whose answer is kept
// when the body check changes no text (else the framing is checked again).
//
// Progress 0.7 at the start and 1.0 "{n} words" once the file is written.
// A ground check that cannot run (a provider or router error) removes
// nothing and is not fatal: the desktop's only path should still give an
// article, so the text stays, a warning is logged and every section with a
// sentence in that check's batch is marked for the reader. A stop request
// is tested once, before the file is written: interrupted, no file. Runs
// on the worker's thread and threads of its own. Logs go to
// quillory_lib::pipeline::fast.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/fast/fast_sections.hpp"
#include "pipeline/fast/fast_write.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kUncheckedSection =
    "This section could not be checked against the video reliably. Read it before publishing.";

// The most sentences one body check request carries.
inline constexpr std::size_t kBodyCheckBatch = 140;

// The body check: the sections' paragraph_sentences, numbered across all
// sections, sent in batches of kBodyCheckBatch, side by side, with the
// facts as the source and the job's extra instructions as the brief. What
// the batches flag is removed (remove_checked_sentences) unless
// too_many_unsupported over all entries. A batch whose check fails adds nothing, logs "the fact
// check could not run ({error}); the text stays unchecked" and gives each
// section with a sentence in it kUncheckedSection once. Returns the number
// removed; no entries, no request.
uint64_t check_body_against_facts(std::vector<writing::ArticleSection>& sections,
                                  std::string_view facts_text, const text::Language& language,
                                  const CallContext& context);

// The framing check: the framing_list checked, framing on, against the
// facts and the body (join_record_texts); its unsupported sentences go as
// apply_framing_flags says. A failed check changes nothing and logs the
// warning above.
void check_framing_against_facts(FramingTexts& framing, std::vector<writing::FaqItem>& faq,
                                 std::span<const writing::ArticleSection> sections,
                                 std::string_view facts_text, const text::Language& language,
                                 const CallContext& context);

// The whole second half. Errors: the FAQ step's or proofreading's error
// unchanged; permanent with the gate's sentence when the article is too
// thin for its transcript (any earlier "article.json" stays as it was);
// permanent with the file system's reason when the file cannot be written;
// interrupted after a stop request.
std::expected<void, jobs::StageError> assemble_fast_article(Completer& completer,
                                                            jobs::StageContext& context,
                                                            FastDraft draft);

}  // namespace quillory::pipeline
