// The scenes stage: the moments where the picture of "video.mp4" changes,
// plus the start and a fill moment every 20 s inside long scenes, written
// as "scenes.json" (compact, ascending, whole milliseconds), from which the
// frames stage takes its candidate stills. ffmpeg's scene filter marks each
// frame whose change score exceeds 0.3 and its showinfo filter prints that
// frame's time. Runs on the job worker's thread; the pass itself may have
// started ahead of the stage (EarlyScenePass), and the stage then takes its
// outcome.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage.hpp"
#include "media/source_info.hpp"
#include "pipeline/common/services.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

class EarlyScenePass;

inline constexpr std::string_view kSceneThreshold = "0.3";  // change score above which a frame cuts
inline constexpr int64_t kFillStepMs = 20'000;              // fill moments inside a long scene
// Said when ffmpeg fails on the video; what ffmpeg said goes to the log.
inline constexpr std::string_view kNoReadablePictures =
    "Quillory could not read the pictures of this video to find its scenes.";

// ffmpeg's fourteen arguments for the scene search of `video`'s stream
// (the file as "file:" and its absolute path, then "-map" and
// video_stream_map); nothing is written. Permanent when the path cannot be
// made absolute.
std::expected<std::vector<std::string>, jobs::StageError> scene_detect_args(
    const media::VideoSource& video);

// The time of a showinfo line: the first word after its first "pts_time:"
// as seconds, in whole milliseconds (half away from zero, saturated, NaN as
// 0). None for a line without "showinfo" or "pts_time:", or whose word is
// not a decimal number.
std::optional<int64_t> parse_showinfo_pts_ms(std::string_view line);

// The candidate moments: 0 and every cut in [0, max(duration, 1)), sorted
// and without repeats, each followed by fill moments every `step_ms` while
// they stay below the next cut (or the duration) minus step_ms / 2.
// Requires: step_ms > 0.
std::vector<int64_t> sort_dedup_timestamps(std::vector<int64_t> cuts, int64_t duration_ms,
                                           int64_t step_ms);

// The candidate moments that the cuts printed so far settle, for work that
// may start before the scene pass ends: a cut closes the scene before it,
// whose moments (its start and its fill moments) sort_dedup_timestamps can
// no longer change. Cuts come in ascending order, as ffmpeg prints them; a
// cut not above the last one, or not below the duration, settles nothing.
class SettledMoments {
 public:
  explicit SettledMoments(int64_t duration_ms) : duration_ms_(duration_ms) {}
  // The moments that `cut` settles, ascending.
  std::vector<int64_t> add(int64_t cut);

 private:
  int64_t duration_ms_;
  int64_t last_cut_ = 0;  // the start of the scene still open
};

// What one scene pass of ffmpeg gave: the run's outcome as the process
// runner ends it, and the times of the showinfo lines of both streams in
// the order ffmpeg printed them.
struct ScenePass {
  std::expected<ProcessOutput, jobs::StageError> run;
  std::vector<int64_t> cuts;
};

// Runs ffmpeg's scene search over `video`; `stop` ends it as the runner
// does (interrupted). `on_cut`, when set, hears each cut as it is printed,
// on the calling thread. Writes nothing.
ScenePass run_scene_pass(ProcessRunner& processes, const std::filesystem::path& ffmpeg,
                         const media::VideoSource& video, const util::CancelToken& stop,
                         const std::function<void(int64_t)>& on_cut = {});

// The length comes from "source.json", or from the video file when it
// tells none a video can have (source_info_with_file_length, as the probe
// measures it). Errors: tool_command's for ffmpeg;
// source_info_with_file_length's (kUnknownVideoLength when the file tells
// no length either); the process runner's endings; permanent kNoReadablePictures
// on a non-zero exit; permanent with
// the file system's text when "scenes.json" cannot be written.
// `early`: the pass over this job's video started ahead of the stage, whose
// outcome is taken instead of running the pass; none: the stage runs it.
// Requires: services.probe_cache and services.processes set.
std::expected<void, jobs::StageError> run_scenes_stage(const PipelineServices& services,
                                                       jobs::StageContext& context,
                                                       EarlyScenePass* early = nullptr);

}  // namespace quillory::pipeline
