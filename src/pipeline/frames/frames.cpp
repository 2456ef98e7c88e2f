#include "pipeline/frames/frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>

#include "db/transcript.hpp"
#include "media/frames_file.hpp"
#include "media/measures.hpp"
#include "media/scenes_file.hpp"
#include "media/source_info.hpp"
#include "pipeline/common/side_by_side.hpp"
#include "pipeline/frames/frame_select.hpp"
#include "pipeline/frames/stills_ahead.hpp"
#include "platform/sysinfo.hpp"
#include "util/convert.hpp"
#include "util/fsio.hpp"
#include "util/json_codec.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace {

namespace fs = std::filesystem;
using jobs::StageError;

constexpr std::string_view kLogTarget = "quillory_lib::pipeline::frames";
constexpr std::string_view kFramesFolder = "frames";
constexpr std::string_view kVideoFile = "video.mp4";
constexpr std::string_view kStillScale = "scale='min(1280,iw)':-2";

// What the stage reads of "source.json": the duration (0 when the file is
// missing or does not read, and the selection then works with its smallest
// minimum and cap; at most 100 hours) and the stream stills come from.
struct VideoFacts {
  std::int64_t duration_ms = 0;
  std::optional<std::int64_t> stream;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
};

VideoFacts video_facts(const fs::path& job_dir) {
  auto info = media::load_source_info(job_dir);
  if (!info) return {};
  return {media::working_duration_ms(info->duration_ms), info->video_stream, info->video_width,
          info->video_height};
}

// A record of a still at `time_ms` with its measures still unset.
media::FrameRecord still_record(std::int64_t time_ms) {
  media::FrameRecord record;
  record.id = media::frame_id_for(time_ms);
  record.path = media::frame_path_for(record.id);
  record.timestamp_ms = time_ms;
  return record;
}

// The picture file of a still: through the same rule every reader of
// "frames.json" uses, so a name never leaves the "frames" folder.
std::expected<fs::path, StageError> still_file(const fs::path& job_dir, std::int64_t time_ms) {
  const media::FrameRecord record = still_record(time_ms);
  if (!util::is_safe_id(record.id))
    return std::unexpected(StageError::permanent("invalid frame id " + record.id));
  auto path = media::frame_picture_path(job_dir, record);
  if (!path) return std::unexpected(StageError::permanent(path.error().message()));
  return *path;
}

// Empties the "frames" folder; only making it again can fail.
std::expected<void, StageError> fresh_frames_folder(const fs::path& job_dir) {
  std::error_code ec;
  fs::remove_all(job_dir / kFramesFolder, ec);  // a missing or stubborn folder is no reason to stop
  fs::create_directories(job_dir / kFramesFolder, ec);
  if (ec) return std::unexpected(StageError::permanent(ec.message()));
  return {};
}

// The measures of the still at `time_ms`; none when its picture cannot be
// analysed.
std::optional<FrameSample> measure_still(const fs::path& still, std::int64_t time_ms) {
  auto measures = media::analyse_frame(still);
  if (!measures) return std::nullopt;
  return FrameSample{time_ms, measures->sharpness, measures->dhash};
}

bool file_exists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec);
}

// Runs ffmpeg for `shots` (distinct times): all in one process, and when
// that process fails, each in a process of its own exactly as a single
// still is taken, so that a failing still fails alone and the others come
// out as they would have. Which shots gave a picture file.
std::expected<std::vector<bool>, StageError> extract_stills(const PipelineServices& services,
                                                            const util::CancelToken& stop,
                                                            const fs::path& ffmpeg,
                                                            const media::VideoSource& video,
                                                            std::span<const StillShot> shots) {
  auto run = [&](std::vector<std::string> args) {
    return services.processes->run({ffmpeg, std::move(args), CaptureStdout::no}, {}, stop);
  };
  std::vector<bool> taken(shots.size(), false);
  if (shots.size() > 1) {
    auto together = run(still_batch_arguments(video, shots));
    if (!together) return std::unexpected(together.error());
    if (together->success) {
      for (std::size_t k = 0; k < shots.size(); ++k) taken[k] = file_exists(shots[k].file);
      return taken;
    }
    for (const StillShot& shot : shots) {
      std::error_code ec;
      fs::remove(shot.file, ec);  // what the failed run left is no proof of a still
    }
  }
  for (std::size_t k = 0; k < shots.size(); ++k) {
    auto alone = run(still_arguments(video, shots[k].time_ms, shots[k].file));
    if (!alone) return std::unexpected(alone.error());
    taken[k] = alone->success && file_exists(shots[k].file);
  }
  return taken;
}

using BatchResult = std::expected<std::set<std::int64_t>, StageError>;

// Takes the stills at `times` (one batch of candidates, in order); the
// times that gave a picture file. A time met twice is taken once.
BatchResult take_batch(const PipelineServices& services, const util::CancelToken& stop,
                       const fs::path& ffmpeg, const fs::path& job_dir,
                       std::optional<std::int64_t> stream, StillsAhead* ahead,
                       std::span<const std::int64_t> times) {
  std::vector<StillShot> shots;
  std::set<std::int64_t> seen;
  std::set<std::int64_t> made;
  for (std::int64_t t : times) {
    if (!seen.insert(t).second) continue;
    auto still = still_file(job_dir, t);
    if (!still) return std::unexpected(still.error());
    if (ahead && ahead->adopt(t, *still)) {
      made.insert(t);
    } else {
      shots.push_back({t, *still});
    }
  }
  if (shots.empty()) return made;
  auto taken = extract_stills(services, stop, ffmpeg, {job_dir / kVideoFile, stream}, shots);
  if (!taken) return std::unexpected(taken.error());
  for (std::size_t k = 0; k < shots.size(); ++k)
    if ((*taken)[k]) made.insert(shots[k].time_ms);
  return made;
}

// What measuring a batch's stills needs: the stage, the job folder, the
// still time of every candidate, and the samples so far.
struct BatchMeasure {
  jobs::StageContext& context;
  const fs::path& job_dir;
  std::span<const std::int64_t> times;  // of every candidate
  std::vector<FrameSample>& samples;
};

// A candidate's still once measured: its sample, or none when its picture
// could not be analysed.
using Measured = std::expected<std::optional<FrameSample>, StageError>;

// Measures the stills of candidates [first, end) that `made` holds, up to
// kMeasuresAtOnce at a time; then, in candidate order, keeps the samples,
// warns of the stills that could not be analysed and reports progress
// after each candidate.
std::expected<void, StageError> measure_batch(const BatchMeasure& m, std::size_t first,
                                              std::size_t end, const std::set<std::int64_t>& made) {
  std::vector<std::size_t> taken;  // candidates with a still
  for (std::size_t i = first; i < end; ++i)
    if (made.contains(m.times[i])) taken.push_back(i);
  std::vector<std::optional<Measured>> measured(end - first);
  run_in_flight<Measured>(
      taken.size(), kMeasuresAtOnce,
      [&](std::size_t k, const util::CancelToken&) -> Measured {
        const std::int64_t t = m.times[taken[k]];
        if (m.context.control->stop_requested()) return std::unexpected(StageError::interrupted());
        auto still = still_file(m.job_dir, t);
        if (!still) return std::unexpected(still.error());
        return measure_still(*still, t);
      },
      [&](std::size_t k, Measured result) {
        measured[taken[k] - first] = std::move(result);
        return true;
      });

  const double total = static_cast<double>(std::max<std::size_t>(m.times.size(), 1));
  for (std::size_t i = first; i < end; ++i) {
    if (m.context.control->stop_requested()) return std::unexpected(StageError::interrupted());
    if (const std::optional<Measured>& result = measured[i - first]) {
      if (!*result) return std::unexpected(result->error());
      if (const std::optional<FrameSample>& sample = **result) {
        m.samples.push_back(*sample);
      } else {
        util::get_logger(kLogTarget)->warn("could not analyse frame at {} ms", m.times[i]);
      }
    }
    jobs::report_progress(m.context, static_cast<double>(i + 1) / total * kExtractionShare);
  }
  return {};
}

// The samples of every candidate that gave a measured still, in candidate
// order, reporting progress after each candidate. The stills are taken in
// even batches, several side by side; each batch is measured from this
// thread once it and every batch before it have ended, so samples, warnings
// and progress come in the order of one batch after another. The first
// error in that order ends the stage and stops the batches still running.
std::expected<std::vector<FrameSample>, StageError> take_stills(
    const PipelineServices& services, jobs::StageContext& context, const fs::path& ffmpeg,
    const fs::path& job_dir, StillsAhead* ahead, const std::vector<std::int64_t>& candidates,
    const VideoFacts& video) {
  std::vector<std::int64_t> times;
  for (std::int64_t c : candidates) times.push_back(still_time_ms(c, video.duration_ms));
  const std::size_t at_once = still_batches_at_once(services);
  const std::size_t per_batch = stills_per_batch(
      times.size(), at_once, stills_per_process({video.duration_ms, video.width, video.height}));
  const std::size_t batches = (times.size() + per_batch - 1) / per_batch;
  auto batch_end = [&](std::size_t b) { return std::min((b + 1) * per_batch, times.size()); };

  std::vector<FrameSample> samples;
  const BatchMeasure measure{context, job_dir, times, samples};
  std::vector<std::optional<BatchResult>> ended(batches);
  std::size_t next = 0;  // the first batch not yet measured
  std::optional<StageError> failure;
  auto work = [&](std::size_t b, const util::CancelToken& abandoned) -> BatchResult {
    const util::CancelToken stop(
        [&] { return abandoned.cancelled() || context.control->stop_requested(); });
    if (stop.cancelled()) return std::unexpected(StageError::interrupted());
    const std::span<const std::int64_t> all(times);
    return take_batch(services, stop, ffmpeg, job_dir, video.stream, ahead,
                      all.subspan(b * per_batch, batch_end(b) - b * per_batch));
  };
  auto handle = [&](std::size_t b, BatchResult result) {
    ended[b] = std::move(result);
    for (; next < batches && ended[next]; ++next) {
      const BatchResult& made = *ended[next];
      auto measured = made ? measure_batch(measure, next * per_batch, batch_end(next), *made)
                           : std::expected<void, StageError>(std::unexpected(made.error()));
      if (!measured) {
        failure = measured.error();
        return false;
      }
      ended[next].reset();
    }
    return true;
  };
  run_in_flight<BatchResult>(batches, at_once, work, handle);
  if (failure) return std::unexpected(*failure);
  return samples;
}

// The stills to keep: select_frames, thinned to one per tenth of the video
// for fast articles.
std::vector<std::size_t> choose_stills(const std::vector<FrameSample>& samples,
                                       std::int64_t duration_ms, records::Depth depth) {
  auto selected = select_frames(samples, duration_ms, minimum_frame_count(duration_ms));
  if (depth == records::Depth::fast && selected.size() > kFastArticleSlices)
    selected = one_frame_per_slice(samples, selected, duration_ms, kFastArticleSlices);
  return selected;
}

// One record per kept time, in time order; the pictures of the other
// samples are deleted. Stills taken twice at one time share one file and
// one record.
std::vector<media::FrameRecord> keep_stills(const std::vector<FrameSample>& samples,
                                            const std::vector<std::size_t>& selected,
                                            const fs::path& job_dir) {
  std::set<std::int64_t> kept_times;
  for (std::size_t index : selected) kept_times.insert(samples[index].timestamp_ms);
  std::set<std::int64_t> recorded;
  std::vector<media::FrameRecord> records;
  for (const FrameSample& sample : samples) {
    if (kept_times.contains(sample.timestamp_ms)) {
      if (!recorded.insert(sample.timestamp_ms).second) continue;
      media::FrameRecord record = still_record(sample.timestamp_ms);
      record.dhash = media::dhash_hex(sample.dhash);
      record.sharpness = std::round(sample.sharpness * 10) / 10;
      records.push_back(std::move(record));
    } else if (auto still = still_file(job_dir, sample.timestamp_ms)) {
      std::error_code ec;
      fs::remove(*still, ec);  // a picture left behind harms nothing
    }
  }
  std::ranges::stable_sort(records, {}, &media::FrameRecord::timestamp_ms);
  return records;
}

}  // namespace

std::size_t still_batches_at_once(unsigned hardware_threads) {
  return std::clamp<std::size_t>(hardware_threads / 2, 1, kMaxStillBatches);
}

std::size_t still_batches_at_once(const PipelineServices& services) {
  if (services.still_batches > 0) return services.still_batches;
  std::size_t at_once = still_batches_at_once(platform::usable_processors());
  const auto memory = services.system ? services.system->total_memory_bytes() : std::nullopt;
  if (memory) at_once = std::clamp<std::size_t>(*memory / 4 / kStillProcessBytes, 1, at_once);
  return at_once;
}

std::size_t stills_per_process(const StillVideo& video) {
  // Read off ffmpeg 5.1 with H.264 and AAC: a process needs about 64 MiB of
  // its own; each input about nine decoded pictures, 14 MiB of index per
  // hour of video and 2 MiB more.
  constexpr std::uint64_t kProcess = 64ull << 20;
  constexpr std::uint64_t kIndexPerHour = 14ull << 20;
  constexpr std::uint64_t kInputRest = 2ull << 20;
  constexpr std::int64_t kHourMs = 3'600'000;
  const std::uint64_t width = static_cast<std::uint64_t>(video.width.value_or(1280));
  const std::uint64_t height = static_cast<std::uint64_t>(video.height.value_or(720));
  const std::uint64_t picture = width * height * 3 / 2;  // one 4:2:0 picture
  const std::uint64_t index =
      kIndexPerHour * static_cast<std::uint64_t>(std::max<std::int64_t>(video.duration_ms, 0)) /
      kHourMs;
  const std::uint64_t per_input = 9 * picture + index + kInputRest;
  return std::clamp<std::size_t>((kStillProcessBytes - kProcess) / per_input, 1, kStillsPerRun);
}

std::size_t stills_per_batch(std::size_t candidates, std::size_t batches, std::size_t per_process) {
  const std::size_t share =
      (candidates + std::max<std::size_t>(batches, 1) - 1) / std::max<std::size_t>(batches, 1);
  return std::clamp<std::size_t>(share, 1, std::clamp<std::size_t>(per_process, 1, kStillsPerRun));
}

std::int64_t still_time_ms(std::int64_t candidate_ms, std::int64_t duration_ms) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t offset =
      candidate_ms > kMax - kStillOffsetMs ? kMax : candidate_ms + kStillOffsetMs;
  const std::int64_t last = duration_ms > kEndMarginMs ? duration_ms - kEndMarginMs : 0;
  return std::min(offset, last);
}

std::vector<std::string> still_arguments(const media::VideoSource& video, std::int64_t time_ms,
                                         const fs::path& still) {
  return {"-y",
          "-v",
          "error",
          "-ss",
          util::ms_to_seconds_text(time_ms),
          "-i",
          "file:" + video.file.string(),
          "-map",
          media::video_stream_map(video.stream),
          "-frames:v",
          "1",
          "-vf",
          std::string(kStillScale),
          "-q:v",
          "3",
          still.string()};
}

std::vector<std::string> still_batch_arguments(const media::VideoSource& video,
                                               std::span<const StillShot> shots) {
  std::vector<std::string> args = {"-y", "-v", "error"};
  for (const StillShot& shot : shots) {
    args.insert(args.end(), {"-threads", "1", "-ss", util::ms_to_seconds_text(shot.time_ms), "-i",
                             "file:" + video.file.string()});
  }
  for (std::size_t k = 0; k < shots.size(); ++k) {
    args.insert(args.end(), {"-map", media::video_stream_map(video.stream, k), "-frames:v", "1",
                             "-vf", std::string(kStillScale), "-q:v", "3", shots[k].file.string()});
  }
  return args;
}

std::expected<void, jobs::StageError> run_frames_stage(const PipelineServices& services,
                                                       jobs::StageContext& context,
                                                       StillsAhead* ahead) {
  auto ffmpeg =
      jobs::tool_command(*services.probe_cache, services.folders, sidecar::Sidecar::ffmpeg);
  if (!ffmpeg) return std::unexpected(ffmpeg.error());

  std::error_code ec;
  fs::path job_dir = fs::absolute(context.job_dir, ec);
  if (ec) job_dir = context.job_dir;

  auto candidates = media::load_scene_cuts(job_dir);
  if (!candidates) return std::unexpected(StageError::permanent(candidates.error().message()));
  const VideoFacts video = video_facts(job_dir);
  if (auto made = fresh_frames_folder(job_dir); !made) return std::unexpected(made.error());
  if (!ahead) {
    std::error_code ignored;
    fs::remove_all(job_dir / kStillsAheadFolder, ignored);  // left by a run that ended early
  }

  auto samples = take_stills(services, context, *ffmpeg, job_dir, ahead, *candidates, video);
  if (!samples) return std::unexpected(samples.error());
  if (samples->empty())
    return std::unexpected(StageError::permanent("no frames could be extracted from this video"));

  const auto selected = choose_stills(*samples, video.duration_ms, context.job.options.depth);
  const auto records = keep_stills(*samples, selected, job_dir);
  if (auto saved = media::save_frames(job_dir, records); !saved)
    return std::unexpected(StageError::permanent(saved.error().message()));
  if (auto stored = db::replace_frames(context.db, context.job.id, records); !stored)
    return std::unexpected(StageError::retryable(stored.error().text()));

  jobs::report_progress(context, 1.0,
                        fmt::format("kept {} of {} frames", records.size(), samples->size()));
  return {};
}

}  // namespace quillory::pipeline
