/*
 * Runs one stage of a job at a time and starts some later work early, while earlier stages are
 * still running. run_stage calls run_stage_body, which picks the stage function and hands it any
 * work done ahead. Three members hold such work: a scene pass, stills and article writing, each
 * beside the id of the job it belongs to. The start functions fill them, the consuming stage takes
 * them over by moving, and job_run_ended drops what was not consumed. An early result is optional:
 * when it is missing the stage receives a null pointer.
 */
#include "pipeline/runner.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <system_error>
#include <vector>

#include "jobs/folder.hpp"
#include "media/source_info.hpp"
#include "pipeline/assemble/assemble.hpp"
#include "pipeline/common/pipeline_helpers.hpp"
#include "pipeline/fast/fast_write.hpp"
#include "pipeline/frames/frames.hpp"
#include "pipeline/frames/illustrate.hpp"
#include "pipeline/frames/matching.hpp"
#include "pipeline/frames/stills_ahead.hpp"
#include "pipeline/frames/understanding.hpp"
#include "pipeline/intake/audio.hpp"
#include "pipeline/intake/captions.hpp"
#include "pipeline/intake/download.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scene_spans.hpp"
#include "pipeline/intake/scenes.hpp"
#include "pipeline/intake/transcribe.hpp"
#include "pipeline/plan/outline.hpp"
#include "pipeline/plan/topics.hpp"
#include "pipeline/write/write_stage.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using records::Stage;

// `ahead` is null when nothing was started early. Fast jobs do not use it, and start_write_ahead
// creates none for them.
std::expected<void, StageError> run_write_stage(const PipelineServices& services,
                                                jobs::StageContext& context, WriteAhead* ahead) {
  if (context.job.options.depth == records::Depth::fast) return run_fast_write(services, context);
  return write_article(services, context, ahead);
}

}  // namespace

// Only failures are rewritten: a body that succeeded keeps its success even if a stop was
// requested meanwhile, and an error that is already interrupted passes through as it is.
std::expected<void, StageError> PipelineRunner::run_stage(jobs::StageContext& context) {
  auto ended = run_stage_body(context);
  // A stop ends the model calls in flight, and a body may report the ended
  // call as its failure: the job is paused or cancelled, not failed.
  if (!ended && ended.error().kind() != StageError::Kind::interrupted && stop_requested(context))
    return std::unexpected(StageError::interrupted());
  return ended;
}

std::expected<void, StageError> PipelineRunner::run_stage_body(jobs::StageContext& context) {
  const PipelineServices& s = services_;
  switch (context.stage) {
    case Stage::probe: return run_probe_stage(s, context);
    case Stage::download: return run_download_stage(s, context);
    case Stage::subtitles: return run_subtitles_stage(s, context);
    case Stage::audio: start_scene_pass(context); return run_audio_stage(s, context);
    // Does nothing when the audio stage has already started the pass. It matters when the run
    // reaches this stage without one, for example because the earlier attempt could not start it.
    case Stage::transcribe: start_scene_pass(context); return run_transcribe_stage(s, context);
    case Stage::scenes: {
      // Stills left from an earlier scenes stage must go first, since the scene search about to be
      // used may give other cuts.
      stills_ahead_.reset();
      const std::unique_ptr<EarlyScenePass> early = take_scene_pass(context.job);
      // Runs before the scenes stage because it feeds on the cuts while the pass is still finding
      // them. `early` stays owned here, so the pass lives until the stage has returned.
      if (early) take_stills_ahead(context, *early);
      return run_scenes_stage(s, context, early.get());
    }
    case Stage::frames: {
      const std::unique_ptr<StillsAhead> ahead =
          stills_ahead_job_ == context.job.id ? std::move(stills_ahead_) : nullptr;
      return run_frames_stage(s, context, ahead.get());
    }
    case Stage::frame_understanding: return run_frame_understanding_stage(s, context);
    case Stage::topics: start_write_ahead(context); return segment_topics(s, context);
    case Stage::outline: start_write_ahead(context); return build_outline(s, context);
    case Stage::frame_matching:
      start_write_ahead(context);
      // The pointer may still be null after the start call, as for fast jobs or without an AI
      // service.
      if (write_ahead_) write_ahead_->send_fixes();
      return run_frame_matching_stage(s, context);
    case Stage::write: {
      const std::unique_ptr<WriteAhead> ahead = take_write_ahead(context.job);
      return run_write_stage(s, context, ahead.get());
    }
    case Stage::illustrate: return run_illustrate_stage(s, context);
    case Stage::assemble: return run_assemble_stage(s, context);
  }
  return std::unexpected(StageError::permanent("unknown stage"));
}

// Only the pointers are cleared and the ids stay, so a matching id alone does not prove that work
// exists; the start functions test the pointer as well.
void PipelineRunner::job_run_ended(const records::Job& job) {
  if (scene_pass_job_ == job.id) scene_pass_.reset();
  if (stills_ahead_job_ == job.id) stills_ahead_.reset();
  if (write_ahead_job_ == job.id) write_ahead_.reset();
}

void PipelineRunner::start_write_ahead(const jobs::StageContext& context) {
  const records::Job& job = context.job;
  // Makes the call repeatable: topics, outline and frame matching each make it, and the first that
  // succeeds creates the object the later ones keep using.
  if (write_ahead_ && write_ahead_job_ == job.id) return;
  write_ahead_.reset();  // another job's, which cannot be running any more
  if (job.options.depth != records::Depth::thorough || !services_.ai) return;
  write_ahead_ = std::make_unique<WriteAhead>(services_, context);
  // Set only once construction has succeeded, so the id is not changed for an object that was
  // never made.
  write_ahead_job_ = job.id;
}

std::unique_ptr<WriteAhead> PipelineRunner::take_write_ahead(const records::Job& job) {
  if (write_ahead_job_ != job.id) return nullptr;
  // Leaves the member null, so the caller becomes the only owner. The result is null as well when
  // this job's work was already taken.
  return std::move(write_ahead_);
}

void PipelineRunner::start_scene_pass(const jobs::StageContext& context) {
  const records::Job& job = context.job;
  if (scene_pass_ && scene_pass_job_ == job.id) return;
  scene_pass_.reset();  // another job's, which cannot be running any more
  // When the scenes stage is skipped or its result already stands, nothing would consume the pass.
  if (jobs::stage_skipped(job, Stage::scenes) ||
      jobs::stage_done(context.job_dir, Stage::scenes, jobs::UsesVideo::yes))
    return;
  auto ffmpeg =
      jobs::tool_command(*services_.probe_cache, services_.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return;
  // Without the probe's duration the scenes stage fails with its reason.
  auto info = media::load_source_info(context.job_dir);
  const std::optional<std::int64_t> stream = info ? info->video_stream : std::nullopt;
  // Without source information the list of starts stays empty and no stream is chosen; the pass is
  // still created.
  const std::vector<std::int64_t> starts =
      info ? scene_span_starts(media::working_duration_ms(info->duration_ms),
                               scene_spans_at_once(services_))
           : std::vector<std::int64_t>{};
  // The pass may outlive this stage's context, so it keeps the control alive.
  util::CancelToken stop([control = context.control] { return control->stop_requested(); });
  try {
    scene_pass_ = std::make_unique<EarlyScenePass>(
        *services_.processes, *ffmpeg, media::VideoSource{context.job_dir / kVideoFile, stream},
        starts, std::move(stop));
    // Follows the construction, so a failed start leaves no pass under this job's id.
    scene_pass_job_ = job.id;
  } catch (const std::system_error& e) {
    // The scenes stage then runs the pass itself.
    util::get_logger("quillory_lib::pipeline::scenes")
        ->warn("could not start the scene search ahead: {}", e.what());
  }
}

std::unique_ptr<EarlyScenePass> PipelineRunner::take_scene_pass(const records::Job& job) {
  if (scene_pass_job_ != job.id) return nullptr;
  return std::move(scene_pass_);
}

// Blocks the scenes stage while the pass runs, passing on settled moments so that stills can be
// taken during the search. On an early return the member stays null, since run_stage_body has just
// reset it, and the frames stage then gets no stills.
void PipelineRunner::take_stills_ahead(const jobs::StageContext& context, EarlyScenePass& pass) {
  auto ffmpeg =
      jobs::tool_command(*services_.probe_cache, services_.folders, sidecar::Sidecar::ffmpeg);
  auto info = media::load_source_info(context.job_dir);
  if (!ffmpeg || !info || info->duration_ms <= 0) return;  // the stages say why
  const std::int64_t duration_ms = media::working_duration_ms(info->duration_ms);
  util::CancelToken stop([control = context.control] { return control->stop_requested(); });
  std::unique_ptr<StillsAhead> ahead;
  try {
    ahead = std::make_unique<StillsAhead>(
        *services_.processes, *ffmpeg, context.job_dir, info->video_stream, duration_ms,
        still_batches_at_once(services_),
        stills_per_process({duration_ms, info->video_width, info->video_height}), stop);
  } catch (const std::exception& e) {
    // The frames stage then takes every still itself.
    util::get_logger("quillory_lib::pipeline::frames")
        ->warn("could not take stills ahead: {}", e.what());
    return;
  }
  SettledMoments settled(duration_ms);
  // `known` is the number of cuts received so far and tells the pass which ones are new: after 3
  // cuts and then 2 more it is 5, and the next wait asks for those beyond the fifth.
  for (std::size_t known = 0;;) {
    EarlyScenePass::Progress progress = pass.wait_for_cuts(known, kCutWait);
    known += progress.new_cuts.size();
    // Left before the offer, so cuts that arrive together with the end report are not offered. The
    // stop is looked at in every round, which lets a paused or cancelled job leave the loop.
    if (progress.ended || stop.cancelled()) break;
    std::vector<std::int64_t> moments;
    // A cut can settle any number of moments, including none, so they are gathered for the whole
    // round and offered together.
    for (std::int64_t cut : progress.new_cuts)
      std::ranges::move(settled.add(cut), std::back_inserter(moments));
    ahead->offer(moments);  // also when none are new: a batch may have ended
  }
  ahead->finish();
  // Published only after finish() and together with the job id, which the frames stage compares
  // before taking the stills.
  stills_ahead_ = std::move(ahead);
  stills_ahead_job_ = context.job.id;
}

}  // namespace quillory::pipeline
