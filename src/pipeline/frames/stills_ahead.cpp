/*
 * Runs ffmpeg in background threads to take stills in batches, and later hands the finished
 * pictures over by renaming them. offer turns moments into still times, queues the new ones and
 * starts full batches; each batch thread records its successes in taken_ under the mutex. finish
 * joins the threads, after which adopt and taken can read that set without locking. The destructor
 * stops what still runs and deletes the folder.
 */
#include "pipeline/frames/stills_ahead.hpp"

#include <system_error>
#include <utility>

#include "media/frames_file.hpp"
#include "pipeline/frames/frames.hpp"
#include "util/log.hpp"

namespace quillory::pipeline {
namespace fs = std::filesystem;

// Held through a unique_ptr so that its address stays the same while its thread refers to it, even
// when batches_ grows or is compacted.
struct StillsAhead::Batch {
  std::atomic<bool> ended{false};
  std::thread thread;
};

// Both counts are raised to at least 1: with no slots a batch would never start, and a batch size
// of zero would start empty ones.
StillsAhead::StillsAhead(ProcessRunner& processes, fs::path ffmpeg, fs::path job_dir,
                         std::optional<std::int64_t> video_stream, std::int64_t duration_ms,
                         std::size_t at_once, std::size_t per_batch, util::CancelToken stop)
    : processes_(processes),
      ffmpeg_(std::move(ffmpeg)),
      job_dir_(fs::absolute(job_dir)),
      folder_(job_dir_ / kStillsAheadFolder),
      video_stream_(video_stream),
      duration_ms_(duration_ms),
      at_once_(std::max<std::size_t>(at_once, 1)),
      per_batch_(std::max<std::size_t>(per_batch, 1)),
      stop_(std::move(stop)) {
  std::error_code ec;
  fs::remove_all(folder_, ec);  // what an earlier run left proves nothing
  fs::create_directories(folder_, ec);
}

StillsAhead::~StillsAhead() {
  // Must come before finish, so that the running processes see the stop and the joins do not wait
  // for whole batches. The threads use this object's members and must be gone before those are
  // destroyed.
  dropped_ = true;
  finish();
  std::error_code ec;
  fs::remove_all(folder_, ec);  // a folder left behind harms nothing
}

void StillsAhead::offer(std::span<const std::int64_t> moments) {
  for (std::int64_t moment : moments) {
    const std::int64_t time = still_time_ms(moment, duration_ms_);
    // Duplicates are judged by still time, so two moments that map to one time cost one still.
    // Times are not removed from offered_, so one whose batch failed is not tried again.
    if (offered_.insert(time).second) queued_.push_back(time);
  }
  // Frees the slots of ended batches before they are counted below.
  reap_ended();
  const auto batch = static_cast<std::ptrdiff_t>(per_batch_);
  // With 20 queued, batches of 8 and two free slots, two batches start and 4 times stay queued.
  while (queued_.size() >= per_batch_ && batches_.size() < at_once_) {
    std::vector<std::int64_t> times(queued_.begin(), queued_.begin() + batch);
    queued_.erase(queued_.begin(), queued_.begin() + batch);
    start_batch(std::move(times));
  }
}

void StillsAhead::finish() {
  for (auto& batch : batches_)
    if (batch->thread.joinable()) batch->thread.join();
  batches_.clear();
}

bool StillsAhead::adopt(std::int64_t time_ms, const fs::path& target) {
  if (!taken_.contains(time_ms)) return false;
  std::error_code ec;
  // The file name is derived exactly as in start_batch; the two must stay alike or no still is
  // found.
  fs::rename(folder_ / fs::path(media::frame_path_for(media::frame_id_for(time_ms))).filename(),
             target, ec);
  return !ec;
}

void StillsAhead::reap_ended() {
  std::erase_if(batches_, [](const std::unique_ptr<Batch>& batch) {
    if (!batch->ended) return false;
    // A joinable thread must be joined before its Batch is destroyed, or the program terminates.
    // The wait is short, as the flag is the thread's last work.
    batch->thread.join();
    return true;
  });
}

void StillsAhead::start_batch(std::vector<std::int64_t> times) {
  std::vector<StillShot> shots;
  for (std::int64_t t : times)
    shots.push_back(
        {t, folder_ / fs::path(media::frame_path_for(media::frame_id_for(t))).filename()});
  auto batch = std::make_unique<Batch>();
  Batch& b = *batch;
  auto run = [this, &b, shots = std::move(shots)] {
    // Asked while the process runs, so either the destructor or the job's stop request ends it.
    const util::CancelToken stop([this] { return dropped_.load() || stop_.cancelled(); });
    bool made = false;
    try {
      auto ran = processes_.run(
          {ffmpeg_, still_batch_arguments({job_dir_ / "video.mp4", video_stream_}, shots),
           CaptureStdout::no},
          {}, stop);
      made = ran && ran->success;
    } catch (...) {
      // An exception here would end the program; the stage takes these itself.
    }
    std::lock_guard lock(mu_);
    for (const StillShot& shot : shots) {
      std::error_code ec;
      // A file counts just when the whole run succeeded, since a stopped run may leave a partly
      // written picture.
      if (made && fs::exists(shot.file, ec)) {
        taken_.insert(shot.time_ms);
      } else {
        fs::remove(shot.file, ec);  // what a failed run left is no proof of a still
      }
    }
    b.ended = true;
  };
  try {
    b.thread = std::thread(std::move(run));
    batches_.push_back(std::move(batch));
  } catch (const std::system_error& e) {
    // The frames stage takes these stills itself.
    util::get_logger("quillory_lib::pipeline::frames")
        ->warn("could not take stills ahead: {}", e.what());
  }
}

}  // namespace quillory::pipeline
