// The contract between the job worker and the stage bodies.
//
// For every run of a stage (retries included) the worker builds a fresh
// StageContext and calls StageRunner::run_stage; the body ends with success
// or a StageError and the worker alone decides what follows. A context
// belongs to one run on the worker's thread; its control is shared with the
// job commands and read without a lock.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ai/ai_error.hpp"
#include "db/pool.hpp"
#include "jobs/control.hpp"
#include "jobs/events.hpp"
#include "jobs/stage_error.hpp"
#include "records/job.hpp"
#include "sidecar/programs.hpp"
#include "util/clock.hpp"

namespace quillory::jobs {

class StageContext {
 public:
  StageContext(records::Job job, std::filesystem::path job_dir, std::shared_ptr<JobControl> control,
               db::Pool db, std::shared_ptr<JobEventSink> events, records::Stage stage,
               const util::Clock& clock)
      : job(std::move(job)),
        job_dir(std::move(job_dir)),
        control(std::move(control)),
        db(std::move(db)),
        events(std::move(events)),
        stage(stage),
        clock(clock),
        last_progress_write_(clock.steady_now()) {}
  StageContext(const StageContext&) = delete;
  StageContext& operator=(const StageContext&) = delete;

  const records::Job job;  // as claimed; not refreshed during the run
  const std::filesystem::path job_dir;
  const std::shared_ptr<JobControl> control;
  const db::Pool db;
  const std::shared_ptr<JobEventSink> events;
  const records::Stage stage;
  const util::Clock& clock;

  // True at most once per 250 ms of this run; renews the instant when true.
  bool progress_write_due();
  // The fraction last reported in this run (0 before any), and its update.
  double last_fraction();
  void set_last_fraction(double fraction);

 private:
  std::mutex progress_mu_;  // guards the members below
  std::chrono::steady_clock::time_point last_progress_write_;
  double last_fraction_ = 0.0;
};

class StageRunner {
 public:
  virtual ~StageRunner() = default;
  virtual std::expected<void, StageError> run_stage(StageContext& context) = 0;
  // Called on the worker's thread once a run of the job's stages has ended,
  // whatever its outcome (done, paused, cancelled, failed, put back): work
  // the runner started ahead for the job stops and is forgotten.
  virtual void job_run_ended(const records::Job& job) { (void)job; }
};

// How a failed model call ends a stage: the user's sentence for the error;
// short rate limits and provider failures may pass with another attempt,
// unusable output with one more (retryable_once); network faults
// (ai::is_network_fault), which the router has already tried again, and the
// rest will not.
StageError stage_error_from_ai(const ai::AiError& error);

// What fails a stage whose body threw (a library's exception, memory running
// out): "not enough memory for this stage", "unexpected error: <what>" or
// "unexpected error". Requires: called inside a catch block.
std::string exception_sentence();

// The path of a program a stage is about to run: a missing, blocked or
// broken program is permanent, one that did not answer its probe in time
// retryable, each with its sentence.
std::expected<std::filesystem::path, StageError> tool_command(
    sidecar::ProbeCache& cache, const sidecar::SidecarFolders& folders, sidecar::Sidecar program);

// Reports how far the context's stage is: always an event, and the jobs row
// at most every 250 ms of this run. fraction is clamped to 0..1; the job's
// progress is (stage index + fraction) / 14. Never fails.
void report_progress(StageContext& context, double fraction,
                     std::optional<std::string> message = std::nullopt);

// Reports what the stage waits for (`message`) at the fraction it last
// reported, as report_progress does. Any thread.
void report_waiting(StageContext& context, std::string message);

}  // namespace quillory::jobs
