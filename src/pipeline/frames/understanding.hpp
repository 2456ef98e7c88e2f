// The frame_understanding stage: every kept frame described by the vision
// model, then, when the job asks for it, its faces hidden. Captions are
// asked for in the article's language (the job's output language, else the
// one spoken in the video), since they become figure captions and alt
// texts; English asks with the prompt alone.
//
// The stage reads "frames.json", describes every frame without a caption
// (all of them side by side, as many requests in flight as the router's
// runner for the describe route's provider takes), sends "frame-described"
// for each described frame, drops from a frame's visible text what is said
// within five seconds of it, and saves "frames.json" every 10 results and
// on a stop request. More than half of the frames failing (with more than 3
// frames) ends it as retryable. Then faces are hidden (faces.hpp) when
// `hide_faces` is not off or a `screenshot_prompt` is given, and the list is
// written to "frames.json" and the frames table.
//
// The stop request is looked at when a result arrives; requests in flight
// are then cancelled and their results dropped. A resume describes only the
// frames that still have no caption. Results are handled one at a time on
// the worker's thread, so the frame list, the counters and the event sink
// need no lock. Warnings: "quillory_lib::pipeline::frame_understanding".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"
#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "pipeline/common/services.hpp"
#include "pipeline/frames/describe.hpp"

namespace quillory::pipeline {

// One frame to describe: its place in the list and its picture file inside
// the job's "frames" folder (or why its path was refused).
struct FrameToDescribe {
  size_t index = 0;
  std::expected<std::filesystem::path, AppError> picture;
};

// Every frame whose caption is none, in list order (an empty caption counts
// as described).
std::vector<FrameToDescribe> frames_to_describe(std::span<const media::FrameRecord> frames,
                                                const std::filesystem::path& job_dir);

// The texts of the segments with end_ms >= from and start_ms <= to, in order.
std::vector<std::string> segment_texts_between(std::span<const media::Segment> segments,
                                               int64_t from, int64_t to);

// The failure of a run whose frames failed because the model's answers
// could not be used: "The vision model did not answer in the form asked
// (its answers were not JSON) on {failed} of {total} frames. Try a larger
// vision model or another provider under AI Models.", the parenthesis
// naming `what`.
std::string unusable_answers_sentence(UnusableAnswer what, size_t failed, size_t total);

// The stage body. Errors: permanent for an unreadable or unparseable
// "frames.json", an auth or privacy error, no vision model while faces are
// to be hidden, a permanent error of face hiding, or a failed final write
// of "frames.json"; as stage_error_from_ai makes it for the first frame
// that failed on a network fault (ai::is_network_fault), the frames
// described so far saved and the requests in flight cancelled; retryable
// for the failure quota ("the vision model failed
// on {failed} of {total} frames"), a retryable error of face hiding or a
// failed frames table write; interrupted on a stop request. When the quota
// fails because every frame that failed had answers that could not be
// used, it fails with unusable_answers_sentence, to be run again at most
// once (StageError::retryable_once). When the quota fails because every
// frame of the run failed with one and the same error,
// the stage fails with that error's own sentence (stage_error_from_ai), so a
// provider that is down or refuses every request says so. While the router
// waits to try a frame again, the stage's progress says why.
std::expected<void, jobs::StageError> run_frame_understanding_stage(
    const PipelineServices& services, jobs::StageContext& context);

}  // namespace quillory::pipeline
