// The verdicts step of the thorough write stage: the strengths, problems,
// limits and prices the video says or shows, which the writers must keep.
// The transcript is walked in chunks of at most 1500 words; each chunk is
// asked twice ("verdicts"), the second time with what the first found, so
// the model looks only for what is still missing. Every item must pass its
// chunk's check; the list is then freed of repeats, capped per kind, sorted
// by time and stored as "verdicts.json". A readable "verdicts.json" is the
// answer without any model request, so a write stage that runs again does
// not list the verdicts twice.
//
// Also here, for its sister the facts step: the texts a chunk is shown
// with, one facts or verdicts request of a chunk, and the capped walk of
// the final pass.
//
// The steps report no progress and do not poll the stop request; a stop
// that ends a request in flight (through the caller's completer, which
// carries the stage's cancel token) ends them as interrupted. They write
// their one file at the end only, so a step that fails leaves an earlier
// file as it was. Run on the calling stage's thread, the chunks side by
// side; the two requests of one chunk go one after the other.
// Warnings go to quillory_lib::pipeline::verdicts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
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
#include "pipeline/steps/filters.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kFindingsLogTarget = "quillory_lib::pipeline::verdicts";

// ---- shared with the facts step ----

// What a chunk's prompts show of it.
struct ChunkTexts {
  std::vector<ScreenLine> screen_lines;  // of the chunk's range, both ends included
  std::string transcript;                // timed line per segment, joined with "\n"
  std::string screen;                    // timed line per screen line, or "(nothing readable)"
  text::Language spoken = text::Language::english();  // the language its numbers are read in
};
ChunkTexts chunk_texts(const TranscriptChunk& chunk, std::span<const media::FrameRecord> frames,
                       const text::Language& spoken);

// What one facts or verdicts request of a chunk gave: the reply's items
// that pass check_reply_item against the chunk, in reply order, or the
// joined reasons why no answer was usable.
struct ChunkItems {
  std::vector<writing::Verdict> items;
  std::optional<std::string> unusable;
};

// One structured call of `step` (facts or verdicts) for the chunk with the
// prompt values transcript, screen and `found`. Fails permanent when the
// prompt does not render, with the provider's error, or as interrupted when
// a stop was requested while the call failed.
std::expected<ChunkItems, jobs::StageError> ask_chunk(
    Completer& completer, const jobs::StageContext& context, StructuredStep step,
    const CallSpec& call_settings, const TranscriptChunk& chunk, const ChunkTexts& texts,
    const nlohmann::json& found);

// The items of chunk(i) for i = 0 … count − 1, side by side (as many at
// once as the completer takes for the route) and joined in chunk order; the
// first error in chunk order when a chunk failed.
std::expected<std::vector<writing::Verdict>, jobs::StageError> chunks_side_by_side(
    Completer& completer, ai::RouteStep route, std::size_t count,
    const std::function<
        std::expected<std::vector<writing::Verdict>, jobs::StageError>(std::size_t)>& chunk);

// The walk of the final pass, in order: an item is dropped when `repeats`
// (kept item, item) holds for an item kept before it, or when its group
// (`group_of`, an index into `caps`) already holds caps[group] items.
// Requires: group_of gives indexes below caps.size().
std::vector<writing::Verdict> keep_within_caps(
    std::vector<writing::Verdict> items,
    const std::function<std::size_t(std::string_view)>& group_of, std::span<const std::size_t> caps,
    const std::function<bool(const writing::Verdict&, const writing::Verdict&)>& repeats);

// Whether `item` repeats `kept`: their statements are near repeats
// (text::near_duplicate) and hold the same numbers (their values, read in
// `spoken`), so that two prices or limits that differ only in their amount
// both stay.
bool near_repeat(const writing::Verdict& kept, const writing::Verdict& item,
                 const text::Language& spoken);

// Sorts the final list stably by time and saves it as `file`; permanent
// with the save's text when that fails.
std::expected<std::vector<writing::Verdict>, jobs::StageError> store_findings(
    const jobs::StageContext& context, writing::VerdictFile file,
    std::vector<writing::Verdict> findings);

// ---- the verdicts step ----

// The final pass over the verdicts of every chunk: one set of seen texts for
// statements and evidence (normalize_for_match; a verdict whose statement,
// or then whose evidence, was seen is dropped, its statement staying seen;
// evidence equal to the verdict's own statement counts as no repeat);
// near repeats (near_repeat) of exactly the same kind dropped; at most 7 "positive", 4
// "price" and 9 of the other kinds together. Order kept.
std::vector<writing::Verdict> final_verdicts(std::vector<writing::Verdict> found,
                                             const text::Language& spoken);

// The step: "verdicts.json" when it reads, else listed and stored.
// `word_cap` bounds the chunk size (at most 1500 words); `spoken` is the
// language the video's numbers are read in (spoken_language_of). Fails
// permanent when a prompt does not render or the file cannot be written,
// with a provider's error as stage_error_from_ai makes it, or interrupted.
std::expected<std::vector<writing::Verdict>, jobs::StageError> list_verdicts(
    Completer& completer, const jobs::StageContext& context,
    std::span<const media::Segment> segments, std::span<const media::FrameRecord> frames,
    uint32_t word_cap, const text::Language& spoken);

}  // namespace quillory::pipeline
