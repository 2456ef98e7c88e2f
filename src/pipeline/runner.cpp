#include "pipeline/runner.hpp"

#include "pipeline/assemble/assemble.hpp"
#include "pipeline/fast/fast_write.hpp"
#include "pipeline/frames/frames.hpp"
#include "pipeline/frames/illustrate.hpp"
#include "pipeline/frames/matching.hpp"
#include "pipeline/frames/understanding.hpp"
#include "pipeline/intake/audio.hpp"
#include "pipeline/intake/captions.hpp"
#include "pipeline/intake/download.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scenes.hpp"
#include "pipeline/intake/transcribe.hpp"
#include "pipeline/plan/outline.hpp"
#include "pipeline/plan/topics.hpp"
#include "pipeline/write/write_stage.hpp"

namespace quillory::pipeline {
namespace {

using jobs::Stage;
using jobs::StageError;

std::expected<void, StageError> run_write_stage(const PipelineServices& services,
                                                jobs::StageContext& context) {
  if (context.job.options.depth == jobs::Depth::fast) return run_fast_write(services, context);
  return write_article(services, context);
}

}  // namespace

std::expected<void, StageError> PipelineRunner::run_stage(jobs::StageContext& context) {
  const PipelineServices& s = services_;
  switch (context.stage) {
    case Stage::probe: return run_probe_stage(s, context);
    case Stage::download: return run_download_stage(s, context);
    case Stage::subtitles: return run_subtitles_stage(s, context);
    case Stage::audio: return run_audio_stage(s, context);
    case Stage::transcribe: return run_transcribe_stage(s, context);
    case Stage::scenes: return run_scenes_stage(s, context);
    case Stage::frames: return run_frames_stage(s, context);
    case Stage::frame_understanding: return run_frame_understanding_stage(s, context);
    case Stage::topics: return segment_topics(s, context);
    case Stage::outline: return build_outline(s, context);
    case Stage::frame_matching: return run_frame_matching_stage(s, context);
    case Stage::write: return run_write_stage(s, context);
    case Stage::illustrate: return run_illustrate_stage(s, context);
    case Stage::assemble: return run_assemble_stage(s, context);
  }
  return std::unexpected(StageError::permanent("unknown stage"));
}

}  // namespace quillory::pipeline
