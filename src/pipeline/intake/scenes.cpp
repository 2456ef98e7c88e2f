/*
 * Turns the frames ffmpeg reports as scene changes into a sorted list of candidate moments and
 * saves it. run_scenes_stage first settles the video's length, then takes the early pass's outcome
 * or calls search_scenes, and sends the raw cuts through sort_dedup_timestamps before writing.
 * scene_detect_args and parse_showinfo_pts_ms are the two ends of the exchange with ffmpeg, used
 * by the search in spans as well, so they must change together. SettledMoments applies the same
 * fill rule one scene at a time.
 */
#include "pipeline/intake/scenes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "media/scenes_file.hpp"
#include "media/source_info.hpp"
#include "pipeline/intake/download.hpp"
#include "pipeline/intake/download_args.hpp"
#include "pipeline/intake/early_scene_pass.hpp"
#include "pipeline/intake/probe.hpp"
#include "pipeline/intake/scene_spans.hpp"
#include "util/convert.hpp"
#include "util/parse_number.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPtsTime = "pts_time:";

}  // namespace

std::expected<std::vector<std::string>, jobs::StageError> scene_detect_args(
    const media::VideoSource& video) {
  auto video_text = absolute_arg(video.file);
  if (!video_text) return std::unexpected(video_text.error());
  // scene_span_args inserts its seek options after the first three arguments and replaces the one
  // after "-vf", so it relies on this order.
  return std::vector<std::string>{
      "-hide_banner",
      "-nostats",
      "-an",
      "-i",
      "file:" + *video_text,
      "-map",
      media::video_stream_map(video.stream),
      "-vf",
      fmt::format("select='gt(scene,{})',showinfo", kSceneThreshold),
      "-fps_mode",
      "vfr",
      "-f",
      "null",
      "-",
  };
}

std::optional<int64_t> parse_showinfo_pts_ms(std::string_view line) {
  if (line.find("showinfo") == std::string_view::npos) return std::nullopt;
  auto at = line.find(kPtsTime);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kPtsTime.size());
  // A second key ends the text, so "pts_time:1.5pts_time:9" reads as 1500 ms; without one, find
  // gives npos and the rest stays whole.
  rest = rest.substr(0, rest.find(kPtsTime));
  auto words = util::unicode::split_white_space(rest);
  if (words.empty()) return std::nullopt;
  auto seconds = util::parse_real(words.front());
  if (!seconds) return std::nullopt;
  return util::seconds_to_ms(*seconds);
}

std::vector<int64_t> sort_dedup_timestamps(std::vector<int64_t> cuts, int64_t duration_ms,
                                           int64_t step_ms) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  cuts.push_back(0);
  // An end of at least 1 keeps the moment 0 even when the duration is 0 or negative.
  const int64_t end = std::max<int64_t>(duration_ms, 1);
  std::erase_if(cuts, [&](int64_t c) { return c < 0 || c >= end; });
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  const int64_t half = step_ms / 2;
  std::vector<int64_t> moments;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const int64_t next = i + 1 < cuts.size() ? cuts[i + 1] : duration_ms;
    // Half a step stays free before the next cut: with cuts 0 and 50000, duration 100000 and step
    // 20000, the limits 40000 and 90000 give 0, 20000, 50000 and 70000. The comparison keeps the
    // subtraction from overflowing.
    const int64_t limit = next < kMin + half ? kMin : next - half;
    int64_t m = cuts[i];
    moments.push_back(m);
    // The first test must stay first, since m + step_ms could overflow without it.
    while (m <= kMax - step_ms && m + step_ms < limit) {
      m += step_ms;
      moments.push_back(m);
    }
  }
  return moments;
}

std::vector<int64_t> SettledMoments::add(int64_t cut) {
  if (cut <= last_cut_ || cut >= std::max<int64_t>(duration_ms_, 1)) return {};
  // The fill rule depends only on the scene's length.
  std::vector<int64_t> moments = sort_dedup_timestamps({}, cut - last_cut_, kFillStepMs);
  // The moments were computed from 0 and are shifted to the scene's start: last cut 10000 and new
  // cut 60000 give 10000 and 30000. The new cut itself waits until a later one closes its scene.
  for (int64_t& m : moments) m += last_cut_;
  last_cut_ = cut;
  return moments;
}

ScenePass run_scene_pass(ProcessRunner& processes, const fs::path& ffmpeg,
                         const media::VideoSource& video, const util::CancelToken& stop,
                         const std::function<void(int64_t)>& on_cut) {
  ScenePass pass;
  auto args = scene_detect_args(video);
  if (!args) {
    pass.run = std::unexpected(args.error());
    return pass;
  }
  pass.run = processes.run(
      {ffmpeg, std::move(*args), CaptureStdout::no},
      [&](std::string_view line) {
        if (auto ms = parse_showinfo_pts_ms(line)) {
          // Cuts gathered before a failure stay in the pass, so callers check run before using
          // them.
          pass.cuts.push_back(*ms);
          if (on_cut) on_cut(*ms);
        }
      },
      stop);
  return pass;
}

std::expected<void, jobs::StageError> run_scenes_stage(const PipelineServices& services,
                                                       jobs::StageContext& context,
                                                       EarlyScenePass* early) {
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  // A "source.json" that does not tell a length a video can have is mended
  // from the video file, as the probe would.
  auto info = source_info_with_file_length(services, context, context.job_dir / kVideoFile,
                                           FileLength::when_unknown);
  if (!info) return std::unexpected(info.error());

  const int64_t duration_ms = media::working_duration_ms(info->duration_ms);
  ScenePass pass =
      early ? early->take()
            : search_scenes(*services.processes, *ffmpeg,
                            {context.job_dir / kVideoFile, info->video_stream},
                            scene_span_starts(duration_ms, scene_spans_at_once(services)),
                            context.control->cancel_token());
  // Two failures are told apart: a run without an outcome passes on its own error, while an
  // unsuccessful exit is logged and gives the fixed sentence.
  if (!pass.run) return std::unexpected(pass.run.error());
  if (!pass.run->success) {
    log_program_failure("quillory_lib::pipeline::scenes", *ffmpeg, *pass.run);
    return std::unexpected(jobs::StageError::permanent(std::string(kNoReadablePictures)));
  }

  // The fill between cuts is sized by the duration: at most 100 hours.
  auto moments = sort_dedup_timestamps(std::move(pass.cuts), duration_ms, kFillStepMs);
  if (auto saved = media::save_scene_cuts(context.job_dir, moments); !saved) {
    return std::unexpected(jobs::StageError::permanent(saved.error().message()));
  }
  // Full progress is reported only once the file has been written.
  jobs::report_progress(context, 1.0, fmt::format("{} candidate moments", moments.size()));
  return {};
}

}  // namespace quillory::pipeline
