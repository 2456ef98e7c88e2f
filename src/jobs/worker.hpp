// The job worker: the one thread that runs jobs, one at a time.
//
// At start it puts back every job an earlier run left `running`; then it
// claims the oldest queued job, runs its fourteen stages in order (stop
// requests honoured before each stage, done and unused stages passed over,
// retryable failures run again after base_delay × n, at most as often as
// the policy and the error's own most_reruns allow, the stage's progress
// telling the wait and why), stores the final
// status and claims the next. With nothing queued it waits for the queue's
// wake-up without touching the database. Waits go through the injected
// clock and end when the stop token asks.
//
// When the worker is asked to stop or the program ends (the job's control
// reports JobControl::ending), the job ends at the stage boundary: no next
// stage starts, a stage that ends with any error then is not counted
// against the job, and the job goes back to `queued` to resume at that
// stage (a pause or cancel the user asked for wins). An exception escaping
// a stage fails it, without retries: "not enough memory for this stage"
// or "unexpected error: <what>".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <stop_token>

#include "error.hpp"
#include "jobs/queue.hpp"
#include "jobs/stage.hpp"
#include "util/clock.hpp"

namespace quillory::jobs {

struct RetryPolicy {
  std::chrono::milliseconds base_delay{2000};  // the wait before retry n is base_delay × n
  uint32_t max_retries = 2;                    // further runs of one stage after its first
};

class Worker {
 public:
  // Requires: queue, runner and clock outlive the worker.
  Worker(JobQueue& queue, StageRunner& runner, RetryPolicy policy, const util::Clock& clock)
      : queue_(queue), runner_(runner), policy_(policy), clock_(clock) {}

  // Recovers interrupted jobs, then claims and runs jobs until `stop`.
  void run(std::stop_token stop);

  // Runs one claimed job to its final status. An error means the worker's
  // own database or file step failed.
  std::expected<void, AppError> run_job(const records::Job& job, std::stop_token stop);

 private:
  // abandoned: the worker itself is stopping; the job goes back to `queued`.
  enum class Outcome { done, paused, cancelled, failed, abandoned };
  struct RunEnd {
    Outcome outcome;
    records::Stage stage = records::Stage::probe;
    std::string text;
  };

  void recover_interrupted_jobs();
  std::expected<RunEnd, AppError> run_stages(const records::Job& job, JobControl& control,
                                             std::stop_token stop);
  std::expected<std::optional<RunEnd>, AppError> run_one_stage(const records::Job& job,
                                                               records::Stage stage,
                                                               JobControl& control,
                                                               std::stop_token stop);
  std::expected<void, AppError> finish_done_job(const records::Job& job);
  void fail_after_internal_error(const records::Job& job, const AppError& error);
  void put_back(const records::Job& job);

  JobQueue& queue_;
  StageRunner& runner_;
  const RetryPolicy policy_;
  const util::Clock& clock_;
};

}  // namespace quillory::jobs
