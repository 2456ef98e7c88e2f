// Job rows (the table `jobs`) and the job status machine as the database
// enforces it.
//
// Every statement on `jobs` lives here, including those the queue, the
// worker and the stages issue from their own code. Time stamps are Unix
// milliseconds from the pool's clock; every update sets `updated_at`,
// only the insert writes `created_at`. Apart from the worker's claim and
// its start-up recovery, a status moves only through
// set_job_status_guarded and the transition table. Each operation is one
// statement except the guarded change, a read-check-update repeated at most
// three times. Errors of SQLite are kind internal with its text; the
// statements change nothing then. Updates of an id without a row are no
// error and change nothing. Blocking; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "db/sqlite.hpp"
#include "error.hpp"
#include "records/job.hpp"

namespace quillory::db {

// Whether a job may move from `from` to `to`: queued → running, paused,
// cancelled; running → queued, paused, failed, done, cancelled; paused and
// failed → queued, cancelled; nothing from done or cancelled; never to the
// same status.
bool job_transition_allowed(records::JobStatus from, records::JobStatus to);

// Inserts the job as given. internal on a duplicate id.
std::expected<void, AppError> insert_job(const Pool& pool, const records::Job& job);

// not_found "job {id}" when no row has the id.
std::expected<records::Job, AppError> fetch_job(const Pool& pool, std::string_view id);

// Every job, newest first (equal creation times: the later inserted first).
// A row that does not convert is left out with a warning naming the job,
// so one damaged row does not hide the others.
std::expected<std::vector<records::Job>, AppError> fetch_jobs(const Pool& pool);

// Sets every running job back to queued (stage, progress and error kept);
// the number of rows changed. The worker's start-up recovery.
std::expected<std::int64_t, AppError> requeue_running_jobs(const Pool& pool);
std::expected<std::int64_t, AppError> requeue_running_jobs(const Pool& pool, std::int64_t now_ms);

// In one statement, the oldest queued job (then insertion order) becomes
// running with no error; returns it, or none when nothing is queued. Safe
// with several claimers: no two receive the same job. A claimed row that
// does not convert is stored `failed` with the reader's message (logged as
// a warning under "quillory_lib::db::jobs") and the next queued job is taken.
std::expected<std::optional<records::Job>, AppError> claim_next_job(const Pool& pool);
std::expected<std::optional<records::Job>, AppError> claim_next_job(const Pool& pool,
                                                                    std::int64_t now_ms);

// Moves the job to `to`, storing `error` (none clears it), and returns the
// job as stored afterwards. invalid_state "job is {from}, cannot become
// {to}" when the table forbids it (no retry); invalid_state "job changed
// concurrently, try again" after three attempts that each found the status
// moved under them; fetch_job's errors unchanged.
std::expected<records::Job, AppError> set_job_status_guarded(const Pool& pool, std::string_view id,
                                                             records::JobStatus to,
                                                             std::optional<std::string> error);

// As set_job_status_guarded with no error text, except that a job found
// `running` is returned as read and left unchanged: its worker ends it once
// the caller has raised the job's stop request. For pausing and cancelling.
std::expected<records::Job, AppError> set_job_status_unless_running(const Pool& pool,
                                                                    std::string_view id,
                                                                    records::JobStatus to);

// As set_job_status_guarded with no error text, but only out of `from`: a
// job found in any other status, also one the table would let move, is
// refused with invalid_state "job is {status}, cannot become {to}". Puts a
// paused or failed job back in the queue without touching one that started
// running meanwhile.
std::expected<records::Job, AppError> set_job_status_from(const Pool& pool, std::string_view id,
                                                          records::JobStatus from,
                                                          records::JobStatus to);

// The current stage, or none.
std::expected<void, AppError> set_job_stage(const Pool& pool, std::string_view id,
                                            std::optional<records::Stage> stage);
// Progress clamped into 0.0 to 1.0; a value that is not finite stores 0.
std::expected<void, AppError> set_job_progress(const Pool& pool, std::string_view id,
                                               double progress);
// Title and duration; a none keeps the stored value.
std::expected<void, AppError> set_job_source_info(const Pool& pool, std::string_view id,
                                                  std::optional<std::string> title,
                                                  std::optional<std::int64_t> duration_ms);
std::expected<void, AppError> set_job_prompt_version(const Pool& pool, std::string_view id,
                                                     std::string_view prompt_version);
// Marks the job failed with no error whatever its status, outside the
// status machine: the evaluation program's re-run hands it to retry next.
// An id with no row changes nothing.
std::expected<void, AppError> force_job_failed(const Pool& pool, std::string_view id);
// The schema deletes the job's segments, frames, article and revisions with
// it; its scheduled posts stay.
std::expected<void, AppError> delete_job_row(const Pool& pool, std::string_view id);
// The same for a job that is not running, in one statement; whether a row
// went. A running job keeps its row.
std::expected<bool, AppError> delete_job_row_unless_running(const Pool& pool, std::string_view id);

// One row of `jobs` (all columns, read by name) as a Job. internal with: the
// layer's text naming a column that is null or of another kind; the JSON
// reader's text for options_json (read first) or routing_json; "bad status
// '{status}'". An unknown stage or source kind reads as none.
std::expected<records::Job, AppError> job_from_row(Row& row);

}  // namespace quillory::db
