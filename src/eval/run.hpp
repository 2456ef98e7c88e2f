// The main mode of the evaluation program: one new job through the whole
// pipeline without a window, reported in fixed result lines on standard
// output (log lines may come between them):
//   "JOB=<id>", status lines "<status> <Stage> <percent>%" each time the
//   line changes (read every 5 s), "FAILED: <error>" for a failed or
//   cancelled job, "WARNING=<sentence>" for each of a done job's warnings,
//   "USAGE" and the usage report, "PROJECT_DIR=<folder>".
//
// The set-up is the desktop program's, with a silent event sink, no
// supervisor, no model manager and no post scheduler. The data folder is
// made 0700 (with its parents) and refused when another user owns it or
// group or others may write it: the default one lies in the shared
// temporary folder, where someone else could plant provider settings.
// The wait has no limit; drivers bring their own time-out.
//
// Runs on the calling thread; the worker runs on its own.
#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "db/pool.hpp"
#include "eval/command_line.hpp"
#include "eval/program_end.hpp"
#include "jobs/events.hpp"
#include "platform/credentials.hpp"
#include "records/job.hpp"
#include "util/clock.hpp"

namespace quillory::eval {

// The stage's name in a status line ("FrameUnderstanding").
std::string_view status_stage_name(records::Stage stage);

// "<status> <Stage> <percent>%", the stage empty when the job has none and
// the percentage rounded half to even ("done  100%").
std::string status_line(const records::Job& job);

// Reads the job every 5 s (through `clock`), prints each changed status
// line, and "FAILED: <error>" when it fails or is cancelled. The exit code:
// 0 for done, 1 for failed or cancelled; a "job" stop when it cannot be read.
// A re-run prints no status lines.
enum class StatusLines { shown, hidden };
std::expected<int, EvalStop> wait_for_job(const db::Pool& pool, const std::string& job_id,
                                          const util::Clock& clock, std::FILE* out,
                                          StatusLines lines = StatusLines::shown);

// Makes the folder (0700, with its parents) when it is missing; refuses a
// folder (or link) that is not the user's alone.
std::expected<void, std::string> prepare_data_folder(const std::filesystem::path& data_dir);

// Test seams of the set-up; each left empty means the real thing.
struct EvalSeams {
  std::unique_ptr<platform::CredentialStore> credentials;  // empty: the Secret Service
  std::optional<std::filesystem::path> program_dir;        // empty: beside the running program
  std::shared_ptr<const util::Clock> clock;                // empty: the system clock
};

// The set-up of a run over `data_dir` (made and checked as above), kept by
// `keep`, the clock seam filled in; a "data folder" or "database" stop.
std::expected<app::AppServices*, EvalStop> open_eval_services(const std::filesystem::path& data_dir,
                                                              EvalSeams& seams, ProgramEnd& keep);

// The warnings of the job's "article.json" (its generation record's), in
// order; none when the file is missing or does not read.
std::vector<std::string> job_warnings(const std::filesystem::path& job_dir);

// For a done job (`code` 0) a "WARNING=<sentence>" line per job_warnings,
// then "USAGE", the usage report and "PROJECT_DIR=<job folder>", then both
// servers stopped; `code` unchanged.
int end_of_run(app::AppServices& services, const std::string& job_id, int code, std::FILE* out);

struct EvalJob {
  RunArgs run;
  // Test seams; each left empty means the real thing.
  std::unique_ptr<platform::CredentialStore> credentials;  // empty: the Secret Service
  std::optional<std::filesystem::path> program_dir;        // empty: beside the running program
  std::shared_ptr<const util::Clock> clock;                // empty: the system clock
};

// The whole run; the exit code, or a fatal stop ("data folder", "database",
// "runtime" when the worker thread cannot start, "job"). `keep` receives the services: the program
// ends through it without destroying them, so the worker is never joined.
std::expected<int, EvalStop> run_eval_job(EvalJob job, std::FILE* out, ProgramEnd& keep);

}  // namespace quillory::eval
