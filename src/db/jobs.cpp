/*
 * Keeps the job queue in the `jobs` table: rows are inserted, claimed by a worker, moved between
 * states and deleted. User-driven state changes go through change_status, which checks
 * job_transition_allowed and then updates only if the state is still the one it read. Claiming,
 * requeueing and force_job_failed write the state directly in SQL instead. Rows are turned into
 * jobs by job_from_row, and its callers decide what an unreadable row means: fetch_job returns the
 * error, fetch_jobs skips the row, claim_next_job marks it failed.
 */
#include "db/jobs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "util/json_codec.hpp"
#include "util/log.hpp"

namespace quillory::db {

using records::Job;
using records::JobStatus;

namespace {

// How often change_status reads and tries to update before it gives up on a job that keeps
// changing.
constexpr int kStatusAttempts = 3;

std::int64_t now_ms(const Pool& pool) { return util::now_ms(pool.clock()); }

AppError json_internal(const util::JsonError& e) { return AppError::internal(e.text()); }

// Drops the row count, so the setters built on this report success even when no job has the id.
std::expected<void, AppError> as_void(const std::expected<std::int64_t, AppError>& changed) {
  if (!changed) return std::unexpected(changed.error());
  return {};
}

// A statement that changes rows and returns nothing of interest.
template <class... A>
std::expected<std::int64_t, AppError> run(const Pool& pool, std::string_view sql,
                                          const A&... args) {
  // The connection is borrowed for this one statement. Two calls may run on different connections
  // and cannot share a transaction.
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  return execute(**connection, sql, args...);
}

std::optional<std::string_view> stage_text(std::optional<records::Stage> stage) {
  if (!stage) return std::nullopt;
  return records::stage_name(*stage);
}

}  // namespace

// The table of moves that change_status permits. Staying in the same state is refused throughout,
// and done and cancelled are final. A queued job cannot fail directly, and a paused or failed one
// has to return to queued before it can run again.
bool job_transition_allowed(JobStatus from, JobStatus to) {
  using enum JobStatus;
  switch (from) {
    case queued: return to == running || to == paused || to == cancelled;
    // Covers the way back to queued as well as pausing, failing, finishing and cancelling.
    case running: return to != running;
    case paused:
    case failed: return to == queued || to == cancelled;
    case done:
    case cancelled: return false;
  }
  // Reached only by a value outside the enumeration, which is refused.
  return false;
}

// Works in two passes: all columns are read first, then the text ones are decoded. The failure
// check between them keeps a placeholder from a bad column from being reported as broken JSON or a
// bad status.
std::expected<Job, AppError> job_from_row(Row& row) {
  Job job;
  job.id = row.text("id");
  job.source_url = row.optional_text("source_url");
  const auto source_kind = row.optional_text("source_kind");
  job.title = row.optional_text("title");
  job.duration_ms = row.optional_integer("duration_ms");
  const std::string options_json = row.text("options_json");
  const std::string status = row.text("status");
  const auto stage = row.optional_text("stage");
  job.progress = row.real("progress");
  job.error = row.optional_text("error");
  const std::string routing_json = row.text("routing_json");
  job.prompt_version = row.optional_text("prompt_version");
  job.created_at = row.integer("created_at");
  job.updated_at = row.integer("updated_at");
  if (row.failure()) return std::unexpected(*row.failure());

  auto options = records::deserialize_job_options(options_json);
  if (!options) return std::unexpected(json_internal(options.error()));
  job.options = std::move(*options);
  auto routing = util::json::read_json<records::Routing>(routing_json);
  if (!routing) return std::unexpected(json_internal(routing.error()));
  job.routing = std::move(*routing);
  auto parsed_status = records::parse_job_status(status);
  // Without a known status the job cannot be placed in the transition table, so the whole row is
  // refused.
  if (!parsed_status)
    return std::unexpected(AppError::internal(fmt::format("bad status '{}'", status)));
  job.status = *parsed_status;
  // Neither this result nor the source kind's is checked, so unlike the status they cannot make
  // the row fail.
  if (stage) job.stage = records::parse_stage(*stage);
  if (source_kind) job.source_kind = records::parse_source_kind(*source_kind);
  return job;
}

// The counterpart of job_from_row: enumerations are stored by name, options and routing as JSON.
// The status and both time stamps are written as the caller set them, without a transition check.
std::expected<void, AppError> insert_job(const Pool& pool, const Job& job) {
  std::optional<std::string_view> source_kind;
  if (job.source_kind) source_kind = records::source_kind_name(*job.source_kind);
  return as_void(run(pool,
                     "INSERT INTO jobs (id, source_url, source_kind, title, duration_ms, "
                     "options_json, status, stage,\n"
                     "                               progress, error, routing_json, "
                     "prompt_version, created_at, updated_at)\n"
                     "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                     "?13, ?14)",
                     job.id, job.source_url, source_kind, job.title, job.duration_ms,
                     records::serialize_job_options(job.options),
                     records::job_status_name(job.status), stage_text(job.stage), job.progress,
                     job.error, util::json::to_json(job.routing), job.prompt_version,
                     job.created_at, job.updated_at));
}

std::expected<Job, AppError> fetch_job(const Pool& pool, std::string_view id) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  auto job = fetch_optional(**connection, "SELECT * FROM jobs WHERE id = ?1", job_from_row, id);
  if (!job) return std::unexpected(job.error());
  if (!*job) return std::unexpected(AppError::not_found(fmt::format("job {}", id)));
  return std::move(**job);
}

std::expected<std::vector<Job>, AppError> fetch_jobs(const Pool& pool) {
  auto connection = pool.acquire();
  if (!connection) return std::unexpected(connection.error());
  // Newest first; rowid decides between jobs created in the same millisecond, so the later insert
  // comes first.
  auto stmt = (*connection)->prepare("SELECT * FROM jobs ORDER BY created_at DESC, rowid DESC");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<Job> out;
  while (true) {
    auto has_row = stmt->step();
    // A failed step ends the call and discards the jobs gathered so far, whereas a row that merely
    // does not decode is skipped below.
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) return out;
    Row row = stmt->row();
    auto job = job_from_row(row);
    if (job) {
      out.push_back(std::move(*job));
      continue;
    }
    // A fresh Row is taken because the first one may already carry the failure that stopped
    // job_from_row.
    Row id_row = stmt->row();
    util::get_logger("quillory_lib::db::jobs")
        ->warn("job {} left out of the list: {}", id_row.optional_text("id").value_or("?"),
               job.error().message());
  }
}

std::expected<std::int64_t, AppError> requeue_running_jobs(const Pool& pool) {
  return requeue_running_jobs(pool, now_ms(pool));
}

std::expected<std::int64_t, AppError> requeue_running_jobs(const Pool& pool, std::int64_t now) {
  // Moves every running job at once and returns how many there were. It is meant for a moment when
  // no worker is active, since a job still being worked on would become claimable again. Stage,
  // progress and error stay as they were.
  return run(pool, "UPDATE jobs SET status = 'queued', updated_at = ?1 WHERE status = 'running'",
             now);
}

std::expected<std::optional<Job>, AppError> claim_next_job(const Pool& pool) {
  return claim_next_job(pool, now_ms(pool));
}

namespace {

// A claimed row: the job, or why its stored text does not read.
struct Claimed {
  // Empty when the id itself could not be read.
  std::string id;
  std::expected<Job, AppError> job;
};

std::expected<Claimed, AppError> read_claimed(Row& row) {
  Row id_row = row;  // read apart, so a failure of the whole row cannot hide the id
  std::string id = id_row.optional_text("id").value_or("");
  // Returns success even when the job does not decode, with that error held inside Claimed.
  // Returned as a plain error, it would look like a failed query to claim_next_job and the id
  // would be lost.
  return Claimed{std::move(id), job_from_row(row)};
}

}  // namespace

// Takes the oldest queued job and returns it already running, or none when the queue is empty. For
// example, with jobs created at 100 and 200 and the first unreadable, pass one marks it failed and
// pass two returns the second.
std::expected<std::optional<Job>, AppError> claim_next_job(const Pool& pool, std::int64_t now) {
  // A row that does not read would stay `running` unseen and be put back at
  // every start; it fails with the reader's message and the next one is taken.
  for (;;) {
    auto connection = pool.acquire();
    if (!connection) return std::unexpected(connection.error());
    // Choosing and marking happen in one statement, so two workers cannot claim the same row.
    // RETURNING gives the row after the update, so the job already shows as running with its old
    // error cleared.
    auto claimed =
        fetch_optional(**connection,
                       "UPDATE jobs SET status = 'running', error = NULL, updated_at = ?1\n"
                       "             WHERE id = (SELECT id FROM jobs WHERE status = 'queued' "
                       "ORDER BY created_at, rowid LIMIT 1)\n"
                       "             RETURNING *",
                       read_claimed, now);
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) return std::nullopt;
    if ((*claimed)->job) return std::move(*(*claimed)->job);
    const std::string& message = (*claimed)->job.error().message();
    // Takes the row out of both queued and running, so the next pass cannot pick it again and the
    // loop moves on.
    auto failed = execute(**connection,
                          "UPDATE jobs SET status = 'failed', error = ?1, updated_at = ?2 "
                          "WHERE id = ?3",
                          message, now, (*claimed)->id);
    if (!failed) return std::unexpected(failed.error());
    util::get_logger("quillory_lib::db::jobs")
        ->warn("job {} failed: its stored record cannot be read: {}", (*claimed)->id, message);
  }
}

namespace {

// What change_status does with a job found running: apply the transition rules as usual, or hand
// it back untouched.
enum class RunningJob { change, keep };

std::expected<Job, AppError> change_status(const Pool& pool, std::string_view id, JobStatus to,
                                           const std::optional<std::string>& error,
                                           RunningJob running,
                                           std::optional<JobStatus> only_from = std::nullopt) {
  // Optimistic: the update applies only while the status is still the one
  // just read, so a concurrent change makes it miss and the read repeats.
  for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
    // Read anew on each attempt, so the rules are applied to the current state. If a job read as
    // paused is queued by someone else before the update, the update matches no row; the second
    // pass sees queued and can still cancel it.
    auto job = fetch_job(pool, id);
    if (!job) return std::unexpected(job.error());
    // Comes before the transition check, because running may legally change to most states and
    // would otherwise be altered.
    if (running == RunningJob::keep && job->status == JobStatus::running) return job;
    // `only_from` narrows the table further: a move that is legal in general is still refused when
    // the job is not in the expected state, even if it left that state between two attempts.
    if ((only_from && job->status != *only_from) || !job_transition_allowed(job->status, to)) {
      return std::unexpected(AppError::invalid_state(
          fmt::format("job is {}, cannot become {}", records::job_status_name(job->status),
                      records::job_status_name(to))));
    }
    // The error column is overwritten on every change, so passing none clears an earlier message.
    auto changed = run(pool,
                       "UPDATE jobs SET status = ?1, error = ?2, updated_at = ?3 WHERE id = ?4 AND "
                       "status = ?5",
                       records::job_status_name(to), error, now_ms(pool), id,
                       records::job_status_name(job->status));
    if (!changed) return std::unexpected(changed.error());
    // Read back after the update, so the result carries the new time stamp and may also show a
    // still later change by someone else.
    if (*changed == 1) return fetch_job(pool, id);
  }
  return std::unexpected(AppError::invalid_state("job changed concurrently, try again"));
}

}  // namespace

std::expected<Job, AppError> set_job_status_guarded(const Pool& pool, std::string_view id,
                                                    JobStatus to,
                                                    std::optional<std::string> error) {
  return change_status(pool, id, to, error, RunningJob::change);
}

std::expected<Job, AppError> set_job_status_unless_running(const Pool& pool, std::string_view id,
                                                           JobStatus to) {
  // A running job comes back as a success, so the caller has to look at the returned status to
  // learn whether anything changed.
  return change_status(pool, id, to, std::nullopt, RunningJob::keep);
}

std::expected<Job, AppError> set_job_status_from(const Pool& pool, std::string_view id,
                                                 JobStatus from, JobStatus to) {
  return change_status(pool, id, to, std::nullopt, RunningJob::change, from);
}

std::expected<void, AppError> set_job_stage(const Pool& pool, std::string_view id,
                                            std::optional<records::Stage> stage) {
  // Passing no stage stores NULL, which clears it. The job's status is not consulted.
  return as_void(run(pool, "UPDATE jobs SET stage = ?1, updated_at = ?2 WHERE id = ?3",
                     stage_text(stage), now_ms(pool), id));
}

std::expected<void, AppError> set_job_progress(const Pool& pool, std::string_view id,
                                               double progress) {
  // NaN would bind as NULL, which the column refuses.
  double stored = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
  // Values are held to 0 to 1: 1.3 is stored as 1.0 and -0.2 as 0.0. Infinity is not clamped to
  // 1.0 but becomes 0.0, like NaN.
  return as_void(run(pool, "UPDATE jobs SET progress = ?1, updated_at = ?2 WHERE id = ?3", stored,
                     now_ms(pool), id));
}

std::expected<void, AppError> set_job_source_info(const Pool& pool, std::string_view id,
                                                  std::optional<std::string> title,
                                                  std::optional<std::int64_t> duration_ms) {
  // COALESCE keeps the stored value for each argument that is none, so title and duration can be
  // filled in separately, but neither can be cleared through this call.
  return as_void(run(pool,
                     "UPDATE jobs SET title = COALESCE(?1, title), duration_ms = COALESCE(?2, "
                     "duration_ms), updated_at = ?3 WHERE id = ?4",
                     title, duration_ms, now_ms(pool), id));
}

std::expected<void, AppError> set_job_prompt_version(const Pool& pool, std::string_view id,
                                                     std::string_view prompt_version) {
  return as_void(run(pool, "UPDATE jobs SET prompt_version = ?1, updated_at = ?2 WHERE id = ?3",
                     prompt_version, now_ms(pool), id));
}

std::expected<void, AppError> force_job_failed(const Pool& pool, std::string_view id) {
  // Bypasses the transition table, so it applies from any state, even done. It removes the error
  // message and leaves updated_at alone.
  return as_void(run(pool, "UPDATE jobs SET status = 'failed', error = NULL WHERE id = ?1", id));
}

std::expected<void, AppError> delete_job_row(const Pool& pool, std::string_view id) {
  return as_void(run(pool, "DELETE FROM jobs WHERE id = ?1", id));
}

std::expected<bool, AppError> delete_job_row_unless_running(const Pool& pool, std::string_view id) {
  // Test and delete are one statement, so a worker cannot claim the job in between.
  auto deleted = run(pool, "DELETE FROM jobs WHERE id = ?1 AND status <> 'running'", id);
  if (!deleted) return std::unexpected(deleted.error());
  // False means either that the job is running or that no row has the id; the two are not told
  // apart.
  return *deleted == 1;
}

}  // namespace quillory::db
