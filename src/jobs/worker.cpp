#include "jobs/worker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "db/jobs.hpp"
#include "db/settings.hpp"
#include "jobs/folder.hpp"
#include "util/log.hpp"

namespace quillory::jobs {

using records::Job;
using records::JobStatus;
using records::kStageCount;
using records::Stage;
using records::stage_name;

namespace {

constexpr std::string_view kTarget = "quillory_lib::jobs::worker";
constexpr std::chrono::seconds kErrorPause{1};

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = util::get_logger(kTarget);
  return logger;
}

double progress_after(size_t index) {
  return static_cast<double>(index + 1) / static_cast<double>(kStageCount);
}

std::expected<void, AppError> write_marker(const std::filesystem::path& job_dir, Stage stage) {
  std::ofstream marker(stage_marker_path(job_dir, stage), std::ios::trunc);
  if (!marker) return std::unexpected(AppError::internal("could not write the stage marker"));
  return {};
}

// The stage's own outcome; an exception escaping it (a library's, or
// memory running out) fails the stage with a sentence instead of ending
// the program.
std::expected<void, StageError> run_guarded(StageRunner& runner, StageContext& context) {
  std::string why;
  try {
    return runner.run_stage(context);
  } catch (...) {
    why = exception_sentence();
  }
  log()->error("job {} stage {} stopped: {}", context.job.id, stage_name(context.stage), why);
  return std::unexpected(StageError::permanent(why));
}

// "The AI provider had an error: HTTP 503: busy. Trying again in 2 s
// (attempt 2 of 3)."
std::string retry_wait_message(std::string_view why, std::chrono::milliseconds wait,
                               uint32_t attempt, uint32_t attempts) {
  std::string sentence(why);
  if (!sentence.empty() && sentence.back() != '.' && sentence.back() != '!' &&
      sentence.back() != '?')
    sentence += '.';
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
  return fmt::format("{} Trying again in {} s (attempt {} of {}).", sentence, seconds, attempt,
                     attempts);
}

}  // namespace

// Recover, then claim, run and record jobs until stopped.
void Worker::run(std::stop_token stop) {
  recover_interrupted_jobs();
  while (!stop.stop_requested()) {
    auto claimed = db::claim_next_job(queue_.db());
    if (!claimed) {
      log()->error("worker error: {}", claimed.error().text());
      clock_.sleep_for(kErrorPause, stop);
      continue;
    }
    if (!*claimed) {
      queue_.wait_for_wake(stop);
      continue;
    }
    const Job& job = **claimed;
    queue_.events().status_changed({job.id, job.status, job.error});
    if (auto ran = run_job(job, stop); !ran) {
      log()->error("worker error: {}", ran.error().text());
      fail_after_internal_error(job, ran.error());
      clock_.sleep_for(kErrorPause, stop);
    }
  }
}

void Worker::recover_interrupted_jobs() {
  auto requeued = db::requeue_running_jobs(queue_.db());
  if (!requeued) {
    log()->error("crash recovery failed: {}", requeued.error().text());
  } else if (*requeued > 0) {
    log()->info("requeued {} interrupted job(s)", *requeued);
  }
}

// A job the shut-down stopped goes back to the queue, so its row never says
// `running` while no worker runs it; it resumes at the stage it was in. A
// job no longer `running` is left as it is.
void Worker::put_back(const Job& job) {
  auto queued = db::set_job_status_from(queue_.db(), job.id, JobStatus::running, JobStatus::queued);
  if (!queued) return;
  queue_.events().status_changed({queued->id, queued->status, queued->error});
}

// A failed worker step would otherwise leave the job `running` until the next
// start; it fails with the step's error instead.
void Worker::fail_after_internal_error(const Job& job, const AppError& error) {
  auto failed = db::set_job_status_guarded(queue_.db(), job.id, JobStatus::failed, error.text());
  if (!failed) return;
  queue_.events().status_changed({failed->id, failed->status, failed->error});
  queue_.job_control(job.id)->clear();
}

std::expected<void, AppError> Worker::run_job(const Job& job, std::stop_token stop) {
  // The control is not reset here: it was reset when the job became queued,
  // so a pause or cancel raised since the claim is honoured.
  auto control = queue_.job_control(job.id);
  std::error_code ec;
  std::filesystem::create_directories(queue_.job_dir(job.id) / ".stages", ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));

  auto end = run_stages(job, *control, stop);
  runner_.job_run_ended(job);
  if (!end) return std::unexpected(end.error());
  if (end->outcome == Outcome::abandoned) {
    put_back(job);
    return {};
  }
  if (end->outcome == Outcome::done) {
    if (auto finished = finish_done_job(job); !finished) return finished;
  }
  JobStatus status = JobStatus::done;
  std::optional<std::string> error;
  switch (end->outcome) {
    case Outcome::done: status = JobStatus::done; break;
    case Outcome::paused: status = JobStatus::paused; break;
    case Outcome::cancelled: status = JobStatus::cancelled; break;
    case Outcome::failed:
      status = JobStatus::failed;
      // The stage is stored beside the error and the page marks its row, so
      // the sentence is the user's alone, without a "transcribe:" in front.
      error = end->text;
      break;
    case Outcome::abandoned: return {};
  }
  auto stored = db::set_job_status_guarded(queue_.db(), job.id, status, error);
  if (!stored) return std::unexpected(stored.error());
  queue_.events().status_changed({stored->id, stored->status, stored->error});
  control->clear();
  return {};
}

std::expected<Worker::RunEnd, AppError> Worker::run_stages(const Job& job, JobControl& control,
                                                           std::stop_token stop) {
  const auto job_dir = queue_.job_dir(job.id);
  for (size_t i = 0; i < kStageCount; ++i) {
    auto stage = static_cast<Stage>(i);
    if (control.cancel_requested()) return RunEnd{Outcome::cancelled};
    if (control.value() == JobControl::kPause) return RunEnd{Outcome::paused};
    if (stop.stop_requested() || control.ending()) return RunEnd{Outcome::abandoned};
    if (stage_done(job_dir, stage, uses_video(job))) continue;
    if (stage_skipped(job, stage)) {
      if (auto p = db::set_job_progress(queue_.db(), job.id, progress_after(i)); !p)
        return std::unexpected(p.error());
      continue;
    }
    auto ended = run_one_stage(job, stage, control, stop);
    if (!ended) return std::unexpected(ended.error());
    if (*ended) return **ended;
    if (auto marked = write_marker(job_dir, stage); !marked) return std::unexpected(marked.error());
    if (auto p = db::set_job_progress(queue_.db(), job.id, progress_after(i)); !p)
      return std::unexpected(p.error());
  }
  return RunEnd{Outcome::done};
}

// Runs one stage with its retries; none when it succeeded, else how the run ends.
std::expected<std::optional<Worker::RunEnd>, AppError> Worker::run_one_stage(const Job& job,
                                                                             Stage stage,
                                                                             JobControl& control,
                                                                             std::stop_token stop) {
  if (auto s = db::set_job_stage(queue_.db(), job.id, stage); !s) return std::unexpected(s.error());
  queue_.events().stage_changed({job.id, stage});
  for (uint32_t attempt = 0;; ++attempt) {
    StageContext context(job, queue_.job_dir(job.id), queue_.job_control(job.id), queue_.db(),
                         queue_.events_handle(), stage, clock_);
    auto result = run_guarded(runner_, context);
    if (result) return std::optional<RunEnd>();
    // A stage that ends while the program shuts down (its server stopped,
    // its request cut off) ends the run, not the job.
    if (control.value() == JobControl::kNone && (stop.stop_requested() || control.ending()))
      return RunEnd{Outcome::abandoned};
    const StageError& error = result.error();
    switch (error.kind()) {
      case StageError::Kind::interrupted:
        return RunEnd{control.value() == JobControl::kPause ? Outcome::paused : Outcome::cancelled};
      case StageError::Kind::permanent: return RunEnd{Outcome::failed, stage, error.text()};
      case StageError::Kind::retryable: break;
    }
    const uint32_t most_reruns =
        std::min(policy_.max_retries, error.most_reruns().value_or(policy_.max_retries));
    if (attempt >= most_reruns) return RunEnd{Outcome::failed, stage, error.text()};
    log()->warn("job {} stage {} failed (attempt {}): {}", job.id, stage_name(stage), attempt + 1,
                error.text());
    const std::chrono::milliseconds wait = policy_.base_delay * (attempt + 1);
    report_waiting(context,
                   retry_wait_message(error.text(), wait, attempt + 2, policy_.max_retries + 1));
    if (!clock_.sleep_for(wait, stop)) return RunEnd{Outcome::abandoned};
    if (control.cancel_requested()) return RunEnd{Outcome::cancelled};
  }
}

std::expected<void, AppError> Worker::finish_done_job(const Job& job) {
  if (!db::read_keep_source_video(queue_.db())) {
    for (const char* name : {"video.mp4", "audio.wav"}) {
      std::error_code ec;
      std::filesystem::remove(queue_.job_dir(job.id) / name, ec);
      if (ec) log()->warn("job {}: could not delete {}: {}", job.id, name, ec.message());
    }
  }
  if (auto p = db::set_job_progress(queue_.db(), job.id, 1.0); !p) return p;
  if (auto s = db::set_job_stage(queue_.db(), job.id, std::nullopt); !s) return s;
  queue_.events().stage_changed({job.id, std::nullopt});
  return {};
}

}  // namespace quillory::jobs
