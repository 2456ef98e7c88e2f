// The facts step of the fast article: every fact, step, strength, problem,
// price and limit the video says or shows, from which the article is
// written in one call. The transcript is walked in chunks (900 words on a
// local outline route, else 1500, never above the caller's cap); each chunk
// is asked for its items ("facts"), then once more for missing problems,
// limits and prices; a chunk that still yields few items for its length
// has the model point at its worthwhile lines ("picks"), whose texts become
// items. Every item must pass its chunk's check; the list is freed of
// repeats, capped per kind group, sorted by time and stored as
// "facts.json". A readable "facts.json" is the answer without any model
// request.
//
// Like the verdicts step (pipeline/steps/verdicts.hpp): no progress, no stop
// polling, but a stop that ends a request in flight ends it as interrupted;
// one file written at the end. Runs on the calling stage's thread, the
// chunks side by side (as many at once as the router takes), the requests
// of one chunk one after another.
// Warnings and the picks' info line go to quillory_lib::pipeline::verdicts.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "pipeline/common/llm.hpp"
#include "text/numbers.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

// Whether two kinds share a group: "fact" and "step"; "positive"; "price";
// "negative", "limitation" and any other text. Bytes compared.
bool same_kind_group(std::string_view a, std::string_view b);

// The final pass over the items of every chunk: exact repeats of a
// statement by normalize_for_match dropped whatever their kinds; near
// repeats (near_repeat) within a kind group dropped; at most 70 facts and steps, 7
// strengths and 9 problems and limits, and every price. Order kept.
std::vector<writing::Verdict> final_facts(std::vector<writing::Verdict> found,
                                          const text::Language& spoken);

// The step: "facts.json" when it reads, else extracted and stored.
// `chunk_cap` bounds the chunk size from above; `spoken` is the language
// the video's numbers are read in (spoken_language_of). Fails permanent when a
// prompt does not render or the file cannot be written, with a provider's
// error as stage_error_from_ai makes it, or interrupted.
std::expected<std::vector<writing::Verdict>, jobs::StageError> extract_facts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    uint32_t chunk_cap, const text::Language& spoken);

}  // namespace quillory::pipeline
