/*
 * Tells from the job folder whether a stage has finished, and from the job's source and options
 * whether it applies at all. stage_done and stage_skipped do not consult each other, so a caller
 * needing both answers must ask both.
 */
#include "jobs/folder.hpp"

#include <string>

namespace quillory::jobs {
using records::Job;
using records::SourceKind;
using records::Stage;
using records::stage_name;

std::filesystem::path stage_marker_path(const std::filesystem::path& job_dir, Stage stage) {
  return job_dir / ".stages" / (std::string(stage_name(stage)) + ".done");
}

std::optional<std::string_view> stage_output_file(Stage stage) {
  switch (stage) {
    case Stage::probe: return "source.json";
    case Stage::download: return "video.mp4";
    case Stage::audio: return "audio.wav";
    case Stage::transcribe: return "transcript.json";
    case Stage::scenes: return "scenes.json";
    case Stage::frames: return "frames.json";
    case Stage::topics: return "topics.json";
    case Stage::outline: return "outline.json";
    case Stage::write: return "article.json";
    // frame_understanding, for one, ends here, so stage_done accepts its marker alone.
    default: return std::nullopt;
  }
}

bool stage_done(const std::filesystem::path& job_dir, Stage stage, UsesVideo video) {
  std::error_code ec;
  // A failed lookup counts as not done.
  if (!std::filesystem::exists(stage_marker_path(job_dir, stage), ec) || ec) return false;
  // Without the video, the marker is enough and video.mp4 is not looked for.
  if (stage == Stage::download && video == UsesVideo::no) return true;
  auto output = stage_output_file(stage);
  if (!output) return true;
  auto size = std::filesystem::file_size(job_dir / *output, ec);
  // A missing output sets ec, so it fails just as an empty one does.
  return !ec && size > 0;
}

UsesVideo uses_video(const Job& job) {
  bool own = job.options.own_video.value_or(false);
  return job.source_kind == SourceKind::file || own ? UsesVideo::yes : UsesVideo::no;
}

bool stage_skipped(const Job& job, Stage stage) {
  const bool frames_stage =
      stage == Stage::scenes || stage == Stage::frames || stage == Stage::frame_understanding;
  // Tested first, so ai_images matters only for jobs that use their video.
  if (uses_video(job) == UsesVideo::no) return frames_stage || stage == Stage::audio;
  return job.options.ai_images && frames_stage;
}

}  // namespace quillory::jobs
