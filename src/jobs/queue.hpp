// JobQueue: how jobs enter the system and how their stop requests travel.
//
// enqueue_job checks the source, gives the job its id, routing and cleaned
// options, stores it `queued`, announces it and wakes the worker. The queue
// keeps one JobControl per job seen; the wake-up signal holds at most one
// pending wake. One queue per process, shared by the commands (any thread)
// and the worker. The controls lock is held only for map access.
#pragma once

#include <atomic>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "error.hpp"
#include "jobs/control.hpp"
#include "jobs/events.hpp"
#include "records/job.hpp"

namespace quillory::jobs {

class JobQueue {
 public:
  JobQueue(db::Pool db, std::filesystem::path projects, std::shared_ptr<JobEventSink> events);

  // The stored job; a file's path is stored absolute and lexically normal,
  // so the job finds it from any folder. invalid_input "There is no file at
  // {source}. Check the path, or enter an http(s) video URL." for a path
  // (a "/" or a file extension in it) where nothing is, "enter an http(s)
  // video URL or the path of a local video file" for any other source
  // (nothing stored); internal
  // with the database's text when the insert fails (no event, no wake).
  std::expected<records::Job, AppError> enqueue_job(records::NewJob job);

  // The job's control, created with no request if none exists yet.
  std::shared_ptr<JobControl> job_control(std::string_view job_id);
  void remove_control(std::string_view job_id);

  // The guarded status change with its event. A job that becomes queued
  // (resume, retry) has its stop request cleared before the change, so one
  // raised later, even between the worker's claim and the run, is kept.
  // `paused` and `cancelled` are never stored over `running`: a job found
  // running, also one the worker claimed after the caller read it, gets the
  // pause or cancel request in its JobControl instead and is returned
  // unchanged with no event; the worker stores the status when the running
  // stage ends.
  std::expected<records::Job, AppError> set_status(std::string_view job_id,
                                                   records::JobStatus status);

  // The user's steps of the status machine; fetch_job's errors unchanged.
  // Pause and cancel: a running job (also one the worker claimed after the
  // caller read it) gets the request in its control (a pause only over no
  // request, a cancel over anything) and is returned as read, with nothing
  // written and no event; any other status goes through set_status.
  std::expected<records::Job, AppError> pause_job(std::string_view job_id);
  std::expected<records::Job, AppError> cancel_job(std::string_view job_id);
  // Resume (out of `paused`) and retry (out of `failed`): invalid_state
  // "job is {status}, not paused" / "..., not failed" for any other status
  // read; then back to `queued` with the error cleared and the event, moved
  // only out of that status ("job is {status}, cannot become queued" when it
  // changed since the read), and the worker woken only on success.
  std::expected<records::Job, AppError> resume_job(std::string_view job_id);
  std::expected<records::Job, AppError> retry_job(std::string_view job_id);
  // Removes a job that is not running: its row (with the rows that depend on
  // it), its control and its folder, in this order; no event. not_found
  // "job {id}" for an id that is not a UUID (nothing is touched) or has no
  // row; invalid_state "cancel the job before deleting it" when it is
  // running, also when the worker claimed it after the read (row and folder
  // stay); internal with the file system's text when the folder cannot be
  // removed (the row and control are gone by then). A link in the folder's
  // place is removed as a link.
  std::expected<void, AppError> delete_job(std::string_view job_id);

  // The program is shutting down: every job's control, those made later
  // included, reports a stop (JobControl::ending), so a running stage ends
  // at its next check. Nothing is written; there is no way back.
  void end_running_jobs();

  void wake_worker();
  // Waits for a pending wake-up and takes it; false when `stop` ended the wait.
  bool wait_for_wake(std::stop_token stop);

  std::filesystem::path job_dir(std::string_view job_id) const { return projects_ / job_id; }
  const std::filesystem::path& projects() const { return projects_; }
  const db::Pool& db() const { return db_; }
  JobEventSink& events() const { return *events_; }
  const std::shared_ptr<JobEventSink>& events_handle() const { return events_; }

 private:
  const db::Pool db_;
  const std::filesystem::path projects_;
  const std::shared_ptr<JobEventSink> events_;

  std::expected<records::Job, AppError> stop_job(std::string_view job_id,
                                                 records::JobStatus status);
  std::expected<records::Job, AppError> requeue(std::string_view job_id, records::JobStatus from);
  std::expected<void, AppError> delete_stopped_row(std::string_view job_id);

  const std::shared_ptr<std::atomic<bool>> ending_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex controls_mu_;  // guards controls_
  std::map<std::string, std::shared_ptr<JobControl>, std::less<>> controls_;

  std::mutex wake_mu_;  // guards wake_pending_
  std::condition_variable_any wake_cv_;
  bool wake_pending_ = false;
};

// The options as stored: extra_instructions trimmed and cut to 2000
// characters, focus_keyword and screenshot_prompt on one line and cut to 100
// and 400 characters; empty texts become absent.
records::JobOptions normalize_job_options(records::JobOptions options);

}  // namespace quillory::jobs
