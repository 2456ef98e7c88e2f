#include "jobs/queue.hpp"

#include <fmt/format.h>

#include "db/jobs.hpp"
#include "util/clock.hpp"
#include "util/fsio.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "util/uuid.hpp"

namespace quillory::jobs {

using records::detect_source_kind;
using records::Job;
using records::job_status_name;
using records::JobOptions;
using records::JobStatus;
using records::new_job;
using records::NewJob;
using records::SourceKind;

namespace {

constexpr std::string_view kBadSource =
    "enter an http(s) video URL or the path of a local video file";

std::optional<std::string> none_if_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// White-space runs become one space; ends trimmed.
std::string clean_one_line(std::string_view text) {
  std::string out;
  for (auto word : util::unicode::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::optional<std::string> one_line_cut(const std::optional<std::string>& text, size_t limit) {
  if (!text) return std::nullopt;
  return none_if_empty(util::take_chars(clean_one_line(*text), limit));
}

bool is_link(std::string_view source) {
  return (source.size() >= 7 && source.starts_with("http://")) ||
         (source.size() >= 8 && source.starts_with("https://"));
}

bool is_existing_file(std::string_view source) {
  std::error_code ec;
  return !source.empty() && std::filesystem::is_regular_file(std::filesystem::path(source), ec);
}

// A path to a file, as opposed to a link missing its scheme or a stray
// word: it has a folder or a file extension in it, no "://" and no "www."
// at the start.
bool looks_like_path(std::string_view source) {
  if (source.find("://") != std::string_view::npos || source.starts_with("www.")) return false;
  return source.find('/') != std::string_view::npos ||
         std::filesystem::path(source).has_extension();
}

// Why a source that is neither a link nor a file cannot be a job.
std::string bad_source_sentence(std::string_view source) {
  std::error_code ec;
  if (looks_like_path(source) && !std::filesystem::exists(std::filesystem::path(source), ec)) {
    return fmt::format("There is no file at {}. Check the path, or enter an http(s) video URL.",
                       source);
  }
  return std::string(kBadSource);
}

}  // namespace

JobOptions normalize_job_options(JobOptions options) {
  if (options.extra_instructions) {
    options.extra_instructions =
        none_if_empty(util::take_chars(util::unicode::trim(*options.extra_instructions), 2000));
  }
  options.focus_keyword = one_line_cut(options.focus_keyword, 100);
  options.screenshot_prompt = one_line_cut(options.screenshot_prompt, 400);
  return options;
}

JobQueue::JobQueue(db::Pool db, std::filesystem::path projects,
                   std::shared_ptr<JobEventSink> events)
    : db_(std::move(db)), projects_(std::move(projects)), events_(std::move(events)) {}

std::expected<Job, AppError> JobQueue::enqueue_job(NewJob request) {
  std::string source(util::unicode::trim(request.source));
  SourceKind kind = SourceKind::file;
  if (is_link(source)) {
    kind = detect_source_kind(source);
  } else if (!is_existing_file(source)) {
    return std::unexpected(AppError::invalid_input(bad_source_sentence(source)));
  } else {
    // A retry or a rerun may start from another folder: keep where the file is.
    auto absolute = util::absolute_text(source);
    if (!absolute) return std::unexpected(AppError::invalid_input(std::string(kBadSource)));
    source = std::move(*absolute);
  }
  Job job = new_job(util::random_uuid(), source, kind, normalize_job_options(request.options),
                    util::now_ms(db_.clock()));
  if (auto stored = db::insert_job(db_, job); !stored) return std::unexpected(stored.error());
  events_->status_changed({job.id, JobStatus::queued, std::nullopt});
  wake_worker();
  return job;
}

std::shared_ptr<JobControl> JobQueue::job_control(std::string_view job_id) {
  std::lock_guard lock(controls_mu_);
  auto it = controls_.find(job_id);
  if (it == controls_.end()) {
    it = controls_.emplace(std::string(job_id), std::make_shared<JobControl>(ending_)).first;
  }
  return it->second;
}

void JobQueue::end_running_jobs() { ending_->store(true); }

void JobQueue::remove_control(std::string_view job_id) {
  std::lock_guard lock(controls_mu_);
  if (auto it = controls_.find(job_id); it != controls_.end()) controls_.erase(it);
}

std::expected<Job, AppError> JobQueue::set_status(std::string_view job_id, JobStatus status) {
  if (status == JobStatus::paused || status == JobStatus::cancelled)
    return stop_job(job_id, status);
  // Cleared before the change: once the row says queued, the worker may claim
  // it and a stop request may arrive, which a later clear would wipe out.
  if (status == JobStatus::queued) job_control(job_id)->clear();
  auto job = db::set_job_status_guarded(db_, job_id, status, std::nullopt);
  if (!job) return std::unexpected(job.error());
  events_->status_changed({job->id, job->status, job->error});
  return job;
}

// One path for a job running when the command read it and for one the
// worker claimed since: the request goes to its control and the worker ends it.
std::expected<Job, AppError> JobQueue::stop_job(std::string_view job_id, JobStatus status) {
  auto job = db::set_job_status_unless_running(db_, job_id, status);
  if (!job) return std::unexpected(job.error());
  if (job->status == JobStatus::running) {
    auto control = job_control(job_id);
    if (status == JobStatus::paused) {
      control->request_pause();
    } else {
      control->request_cancel();
    }
    return job;
  }
  events_->status_changed({job->id, job->status, job->error});
  return job;
}

std::expected<Job, AppError> JobQueue::pause_job(std::string_view job_id) {
  return set_status(job_id, JobStatus::paused);
}

std::expected<Job, AppError> JobQueue::cancel_job(std::string_view job_id) {
  return set_status(job_id, JobStatus::cancelled);
}

std::expected<Job, AppError> JobQueue::resume_job(std::string_view job_id) {
  return requeue(job_id, JobStatus::paused);
}

std::expected<Job, AppError> JobQueue::retry_job(std::string_view job_id) {
  return requeue(job_id, JobStatus::failed);
}

// Only out of `from`: the table would also let a job that started running
// since the read become queued, under its worker's feet.
std::expected<Job, AppError> JobQueue::requeue(std::string_view job_id, JobStatus from) {
  auto read = db::fetch_job(db_, job_id);
  if (!read) return std::unexpected(read.error());
  if (read->status != from) {
    return std::unexpected(AppError::invalid_state(
        fmt::format("job is {}, not {}", job_status_name(read->status), job_status_name(from))));
  }
  job_control(job_id)->clear();  // before the change, for the reason in set_status
  auto job = db::set_job_status_from(db_, job_id, from, JobStatus::queued);
  if (!job) return std::unexpected(job.error());
  events_->status_changed({job->id, job->status, job->error});
  wake_worker();
  return job;
}

std::expected<void, AppError> JobQueue::delete_job(std::string_view job_id) {
  // The id becomes a path below: anything but a UUID names no job.
  if (!util::is_uuid(job_id))
    return std::unexpected(AppError::not_found(fmt::format("job {}", job_id)));
  if (auto deleted = delete_stopped_row(job_id); !deleted) return deleted;
  remove_control(job_id);
  std::error_code ec;
  std::filesystem::remove_all(job_dir(job_id), ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  return {};
}

// The delete itself refuses a running job, so one the worker claims after the
// read keeps its row; a miss reads again to say why.
std::expected<void, AppError> JobQueue::delete_stopped_row(std::string_view job_id) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto job = db::fetch_job(db_, job_id);
    if (!job) return std::unexpected(job.error());
    if (job->status == JobStatus::running)
      return std::unexpected(AppError::invalid_state("cancel the job before deleting it"));
    auto deleted = db::delete_job_row_unless_running(db_, job_id);
    if (!deleted) return std::unexpected(deleted.error());
    if (*deleted) return {};
  }
  return std::unexpected(AppError::invalid_state("job changed concurrently, try again"));
}

void JobQueue::wake_worker() {
  {
    std::lock_guard lock(wake_mu_);
    wake_pending_ = true;
  }
  wake_cv_.notify_all();
}

bool JobQueue::wait_for_wake(std::stop_token stop) {
  std::unique_lock lock(wake_mu_);
  if (!wake_cv_.wait(lock, stop, [&] { return wake_pending_; })) return false;
  wake_pending_ = false;
  return true;
}

}  // namespace quillory::jobs
