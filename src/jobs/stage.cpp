/*
 * Turns what happens inside a stage into what the worker and the user see. Failed model calls,
 * missing programs and escaped exceptions become a StageError or its sentence, whose kind decides
 * whether the worker runs the stage again. Progress goes out as an event first and then, if the
 * time limit allows, to the job's row. The context keeps the last fraction, so a waiting message
 * can be sent without moving the bar.
 */
#include "jobs/stage.hpp"

#include <algorithm>
#include <exception>
#include <new>

#include "db/jobs.hpp"

namespace quillory::jobs {
using records::kStageCount;

// The constructor sets the instant to the run's start, so reports in the first 250 ms write no
// row. Test and renewal share one lock, so two threads cannot both get true for the same interval.
bool StageContext::progress_write_due() {
  auto now = clock.steady_now();
  std::lock_guard lock(progress_mu_);
  if (now - last_progress_write_ < std::chrono::milliseconds(250)) return false;
  last_progress_write_ = now;
  return true;
}

double StageContext::last_fraction() {
  std::lock_guard lock(progress_mu_);
  return last_fraction_;
}

void StageContext::set_last_fraction(double fraction) {
  std::lock_guard lock(progress_mu_);
  last_fraction_ = fraction;
}

std::string exception_sentence() {
  try {
    // Rethrows the exception being handled to sort it by type; with none in flight this would call
    // std::terminate.
    throw;
  } catch (const std::bad_alloc&) {
    return "not enough memory for this stage";
  } catch (const std::exception& e) {
    return std::string("unexpected error: ") + e.what();
  } catch (...) {
    return "unexpected error";
  }
}

StageError stage_error_from_ai(const ai::AiError& error) {
  std::string text = ai::ai_error_user_message(error);
  // The router has given a network fault its retry; running the stage again
  // would only repeat the wait.
  if (ai::is_network_fault(error)) return StageError::permanent(std::move(text));
  switch (error.kind()) {
    case ai::AiError::Kind::rate_limited:
    case ai::AiError::Kind::provider: return StageError::retryable(std::move(text));
    case ai::AiError::Kind::bad_output: return StageError::retryable_once(std::move(text));
    default: return StageError::permanent(std::move(text));
  }
}

std::expected<std::filesystem::path, StageError> tool_command(
    sidecar::ProbeCache& cache, const sidecar::SidecarFolders& folders, sidecar::Sidecar program) {
  auto path = sidecar::require_sidecar(cache, folders, program);
  if (path) return *path;
  if (path.error().transient) return std::unexpected(StageError::retryable(path.error().message));
  return std::unexpected(StageError::permanent(path.error().message));
}

void report_progress(StageContext& context, double fraction, std::optional<std::string> message) {
  if (!(fraction >= 0)) fraction = 0;  // NaN too
  fraction = std::min(fraction, 1.0);
  context.set_last_fraction(fraction);
  double index = static_cast<double>(static_cast<size_t>(context.stage));
  // With 14 stages, index 3 at fraction 0.5 gives 3.5 / 14 = 0.25.
  double overall = std::min((index + fraction) / static_cast<double>(kStageCount), 1.0);
  context.events->progress({context.job.id, context.stage, overall, std::move(message)});
  if (!context.progress_write_due()) return;
  // A failed write is dropped: the next report writes again.
  (void)db::set_job_progress(context.db, context.job.id, overall);
}

void report_waiting(StageContext& context, std::string message) {
  report_progress(context, context.last_fraction(), std::move(message));
}

}  // namespace quillory::jobs
