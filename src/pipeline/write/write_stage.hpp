// The write stage of a thorough job: the article written from the planning
// results, every outline section at the same time from the article's plan,
// each section kept in a file of its own in "article_parts" so that a
// later run (after a pause, a cancel and retry, a kill or a retryable
// error) takes over what an earlier one finished.
//
// A run reads its inputs, computes its values once (run_values.hpp), lists
// the verdicts, then drafts the outline sections: a section whose
// "{id}.json" still stands for it is taken as stored (its context rebuilt,
// no request and no event; the stored ones together report their progress
// once, without a message), the others are prepared and drafted side by
// side (drafting.hpp), each stored as soon as it is done. The section
// passes follow (review, audit, coherence: review.hpp, coherence.hpp; each
// runs its sections side by side and takes over its own stored files),
// then the finishing steps that write "article.json" (finishing.hpp), which
// a re-run repeats. The model calls carry the stage's stop token: a pause
// or cancel ends the calls in flight, the stop request is tested before
// each section's call, and the stage ends as interrupted with every file
// written so far kept. Progress only goes forward (StageProgress).
//
// Runs on the job worker's thread and threads of its own (files, events
// and progress on the worker's), through the router under the job's
// routing and AI mode (route "write"). Logs to
// quillory_lib::pipeline::write.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/write/run_values.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

class EarlyRequests;
class PassAhead;
class WriteAhead;

// The stage body for thorough jobs. Errors: permanent with the text of an
// input that cannot be read (read_write_inputs), of a rendering or of a
// file that cannot be made or written, or with the quality gate's message
// (no "article.json" then); the providers' errors as stage_error_from_ai
// makes them; interrupted at a section boundary after a stop request.
// With `ahead` (write_ahead.hpp), what went ahead for the job is waited for
// and taken. Requires: services.ai set.
std::expected<void, jobs::StageError> write_article(const PipelineServices& services,
                                                    jobs::StageContext& context,
                                                    WriteAhead* ahead = nullptr);

// The same with every model request sent through `completer` (tests hand
// in a scripted one).
std::expected<void, jobs::StageError> write_article(const PipelineServices& services,
                                                    jobs::StageContext& context,
                                                    Completer& completer);

// The writing loop: every outline section in outline order, each preceded
// by the stop test (interrupted, with every file kept), taken from its
// stored "{id}.json" or prepared and drafted, and appended to `written`
// with its context. Errors: as draft_section's and prepare_section's.
std::expected<void, jobs::StageError> write_sections(const WriteRun& run, WrittenSections& written);

// The passes over the written sections, in their fixed order: review and
// audit, the verdicts placed (counted in `report`), the coherence edit and
// the verdicts placed again (never in a translating job, whose verdicts
// are in the video's language), then settle_sections (its fallback ids
// into `report`). With skip_review only the verdicts and the settling, and no
// file of the later passes is read or written. With `ahead`, each pass's
// next requests go ahead (pass_ahead.hpp), and what went ahead for a pass
// and was not taken is dropped from `early` once the pass has ended.
// Errors: the passes'.
std::expected<void, jobs::StageError> section_passes(const WriteRun& run, WrittenSections& written,
                                                     writing::Generation& report,
                                                     PassAhead* ahead = nullptr,
                                                     EarlyRequests* early = nullptr);

// The verdicts each section takes stated in it, and nowhere else
// (append_missing_verdicts, then remove_verdicts_elsewhere); returns how
// many statements were added. A translated article is left to the section
// writer: the statements are in the video's language, so they can neither
// back its sentences nor be added to them.
std::size_t place_verdicts(const WriteRun& run, WrittenSections& written);

// What follows the coherence pass: the verdicts placed again (not with
// skip_review, which has no coherence pass), then settle_sections; returns
// its fallback ids.
std::vector<std::string> settle_after_coherence(const WriteRun& run, WrittenSections& written);

// The outline's `source`, or "unknown" when it has none: what the article
// records it was planned from.
std::string outline_source(const writing::Outline& outline);

}  // namespace quillory::pipeline
