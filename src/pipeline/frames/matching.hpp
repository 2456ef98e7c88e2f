// The frame matching stage: which of the job's frames illustrate each
// section of the article plan.
//
// A section's candidates are the frames inside its time range (both ends
// included) that are not marked as nearly useless (usefulness below 0.25).
// A section may show at most 1, 2 or 4 frames by the job's density (1 for
// summaries). When it has more candidates than that and at least half of
// them are described, the model chooses through the "frame_pick" call;
// otherwise, and whenever the model gives no usable answer, the frames are
// taken by usefulness, then sharpness, spaced apart in time. The chosen ids
// replace the section's `frame_ids`, always in time order, and the plan is
// written back once after the last section, so a failed run leaves
// "outline.json" as it was. Fast jobs skip the stage.
//
// Everything but the stage body and choose_section_frames is pure.
// Candidates refer into the caller's frame list, which must outlive them.
// Runs on the job worker's thread; the sections' picks go side by side, as
// many at once as the router takes. The stop request is not polled between
// sections, but it ends the model requests in flight, and the stage then
// ends as interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <vector>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/common/services.hpp"
#include "records/job.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

using FrameRef = std::reference_wrapper<const media::FrameRecord>;

// Frames below this usefulness are never candidates.
inline constexpr double kLeastCandidateUsefulness = 0.25;
// How a missing usefulness ranks and is shown to the model.
inline constexpr double kUnratedUsefulness = 0.5;

// 1 for low density, 2 for medium, 4 for high; 1 for summaries.
std::size_t max_frames_per_section(const records::JobOptions& options);

// The frames of `frames` (in their order) with start_ms <= timestamp_ms <=
// end_ms and a usefulness that is missing or at least 0.25.
std::vector<FrameRef> section_candidates(std::span<const media::FrameRecord> frames,
                                         const writing::OutlineSection& section);

// The prompt's `frames`: per candidate {id, timestamp_ms, usefulness as a
// text with two decimals (0.50 when missing), caption ("(not described)"
// when missing), visible_text (empty when missing)}.
nlohmann::json frame_pick_values(std::span<const FrameRef> candidates);

// The check of a "frame_pick" reply, in this order: "choose at most {k}
// frames" when it holds more than k ids, "do not repeat a frame" once at the
// first repeated id.
std::vector<std::string> frame_pick_reply_problems(const writing::FramePickReply& reply,
                                                   std::size_t k);

// Each reply id mapped to the first candidate with that id (unknown ids
// dropped), then sorted by time, stably.
std::vector<FrameRef> frames_for_ids(std::span<const std::string> ids,
                                     std::span<const FrameRef> candidates);

// The deterministic pick: candidates by usefulness (missing = 0.5), then
// sharpness, both highest first and stable; each taken unless it lies less
// than span_ms / (2 × max(k, 1)) from a frame already taken; at most k; the
// ids in time order.
std::vector<std::string> pick_frames_by_score(std::span<const FrameRef> candidates, std::size_t k,
                                              std::int64_t span_ms);

// The ids one section gets, given its candidates and the per-section
// maximum m: none without candidates; the deterministic pick when there are
// at most m, or when fewer than half are described; otherwise the model's
// pick, falling back to the deterministic one when it gives no usable answer
// or problems remain after the repair turn. Fails with the provider's
// StageError, or permanent when the prompt does not render.
std::expected<std::vector<std::string>, jobs::StageError> choose_section_frames(
    Completer& completer, const writing::OutlineSection& section,
    std::span<const FrameRef> candidates, std::size_t max_frames);

// The stage body. Requires: services.ai set. Permanent when "outline.json" cannot be read or
// written; a missing or broken "frames.json" counts as no frames.
std::expected<void, jobs::StageError> run_frame_matching_stage(const PipelineServices& services,
                                                               jobs::StageContext& context);

}  // namespace quillory::pipeline
