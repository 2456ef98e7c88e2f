/*
 * Runs the scene search on a thread that the constructor starts, while the owner follows its
 * progress. Each cut is added to a shared list under the lock and wakes wait_for_cuts, which
 * copies out the ones its caller has not seen. The outcome is handed over by take, after a join.
 */
#include "pipeline/intake/early_scene_pass.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "pipeline/intake/scene_spans.hpp"

namespace quillory::pipeline {
namespace {

// An exception on the pass's thread would end the program; it fails the
// pass with the sentence the worker gives a stage that throws.
ScenePass guarded_pass(ProcessRunner& processes, const std::filesystem::path& ffmpeg,
                       const media::VideoSource& video, std::span<const int64_t> span_starts,
                       const util::CancelToken& stop, const std::function<void(int64_t)>& on_cut) {
  try {
    return search_scenes(processes, ffmpeg, video, span_starts, stop, on_cut);
  } catch (...) {
    return ScenePass{std::unexpected(jobs::StageError::permanent(jobs::exception_sentence())), {}};
  }
}

}  // namespace

// The thread is the last member, so the lock, list and flags exist before the lambda uses them.
EarlyScenePass::EarlyScenePass(ProcessRunner& processes, std::filesystem::path ffmpeg,
                               media::VideoSource video, std::vector<int64_t> span_starts,
                               util::CancelToken stop)
    : thread_([this, &processes, ffmpeg = std::move(ffmpeg), video = std::move(video),
               span_starts = std::move(span_starts), stop = std::move(stop)] {
        const util::CancelToken stop_or_dropped(
            [this, &stop] { return dropped_.load() || stop.cancelled(); });
        auto on_cut = [this](int64_t cut) {
          {
            std::lock_guard lock(mu_);
            cuts_.push_back(cut);
          }
          changed_.notify_all();
        };
        // Written without the lock: take reads it only after joining the thread.
        outcome_ = guarded_pass(processes, ffmpeg, video, span_starts, stop_or_dropped, on_cut);
        {
          std::lock_guard lock(mu_);
          ended_ = true;
        }
        changed_.notify_all();
      }) {}

EarlyScenePass::~EarlyScenePass() {
  // Must precede the join, which would otherwise wait for the whole search.
  dropped_ = true;
  if (thread_.joinable()) thread_.join();
}

EarlyScenePass::Progress EarlyScenePass::wait_for_cuts(std::size_t known,
                                                       std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, wait, [&] { return ended_ || cuts_.size() > known; });
  // Clamped so that a `known` beyond the list yields no cuts instead of an iterator past the end.
  const auto first = cuts_.begin() + static_cast<std::ptrdiff_t>(std::min(known, cuts_.size()));
  return {std::vector<int64_t>(first, cuts_.end()), ended_};
}

ScenePass EarlyScenePass::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(*outcome_);
}

}  // namespace quillory::pipeline
