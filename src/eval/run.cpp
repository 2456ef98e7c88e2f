/*
 * Runs one job from its source to its end and reports it in result lines. run_eval_job is the
 * spine: open_eval_services checks the data folder and hands the services to `keep`, the worker
 * starts, the job is queued, wait_for_job polls until an end state, and end_of_run prints the
 * report. The waiting loop learns of the worker's progress from the job's database row alone. What
 * stops a run before the job reaches an end state comes back as an EvalStop, not as an exit code.
 */
#include "eval/run.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <stop_token>
#include <system_error>

#include "db/jobs.hpp"
#include "eval/usage_report.hpp"
#include "util/fsio.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using records::JobStatus;

constexpr std::chrono::seconds kPollEvery{5};

// Indexed by the numeric value of records::Stage, so the order must follow the enum. With too few
// names here the last stages would print as empty text, without a compile error.
constexpr std::array<std::string_view, records::kStageCount> kStatusStageNames = {
    "Probe",         "Download", "Subtitles",          "Audio",   "Transcribe",
    "Scenes",        "Frames",   "FrameUnderstanding", "Topics",  "Outline",
    "FrameMatching", "Write",    "Illustrate",         "Assemble"};

// The line goes in as an argument, so braces in a warning or an error print as they are. Without
// the flush, output to a pipe or file could sit in the buffer long after the event.
void print_line(std::FILE* out, std::string_view line) {
  fmt::print(out, "{}\n", line);
  std::fflush(out);
}

}  // namespace

std::vector<std::string> job_warnings(const fs::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / writing::kArticleFile);
  if (!bytes) return {};
  auto article = writing::parse_article(*bytes);
  if (!article || !article->generation) return {};
  // A member is not moved on return by itself; without the move the whole list would be copied.
  return std::move(article->generation->warnings);
}

int end_of_run(app::AppServices& services, const std::string& job_id, int code, std::FILE* out) {
  const fs::path job_dir = services.queue().projects() / job_id;
  if (code == 0) {
    for (const std::string& warning : job_warnings(job_dir)) print_line(out, "WARNING=" + warning);
  }
  print_line(out, "USAGE");
  print_line(out, usage_report(*services.usage()));
  print_line(out, "PROJECT_DIR=" + job_dir.string());
  services.shut_down();
  return code;
}

std::string_view status_stage_name(records::Stage stage) {
  return kStatusStageNames[static_cast<std::size_t>(stage)];
}

std::string status_line(const records::Job& job) {
  // A progress of 0.125 gives 12.5 and prints as 12%; 0.375 gives 37.5 and prints as 38%.
  const double percent = std::nearbyint(job.progress * 100.0);  // ties to even
  return fmt::format("{} {} {:.0f}%", records::job_status_name(job.status),
                     job.stage ? status_stage_name(*job.stage) : "", percent);
}

std::expected<int, EvalStop> wait_for_job(const db::Pool& pool, const std::string& job_id,
                                          const util::Clock& clock, std::FILE* out,
                                          StatusLines lines) {
  std::string last;
  for (;;) {
    // The pause comes before the first read, so even a job that ends at once is reported one step
    // later. The empty stop token can never request a stop.
    clock.sleep_for(kPollEvery, std::stop_token());
    auto job = db::fetch_job(pool, job_id);
    if (!job) return std::unexpected(EvalStop{"job", job.error().message()});
    // Printed before the end states are tested, so the final status line comes out ahead of the
    // return.
    if (std::string line = status_line(*job); lines == StatusLines::shown && line != last) {
      print_line(out, line);
      last = std::move(line);
    }
    if (job->status == JobStatus::done) return 0;
    if (job->status == JobStatus::failed || job->status == JobStatus::cancelled) {
      // The job's error is the user's sentence; the run's reader also needs the stage.
      std::string stage = job->status == JobStatus::failed && job->stage
                              ? std::string(records::stage_name(*job->stage)) + ": "
                              : "";
      print_line(out, "FAILED: " + stage + job->error.value_or(""));
      return 1;
    }
  }
}

std::expected<void, std::string> prepare_data_folder(const fs::path& data_dir) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(data_dir, ec))) {
    if (data_dir.has_parent_path()) fs::create_directories(data_dir.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    // A plain mkdir sets the mode at creation, leaving no moment with wider rights. EEXIST means
    // the folder appeared after the look above; the checks below then judge it like an old one.
    if (::mkdir(data_dir.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected(util::errno_text(errno));
  }
  struct stat st {};
  // lstat does not follow a link, so a link to a folder fails the folder test.
  if (::lstat(data_dir.c_str(), &st) != 0) return std::unexpected(util::errno_text(errno));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(fmt::format("\"{}\" is not a folder", data_dir.string()));
  if (st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("\"{}\" belongs to another user", data_dir.string()));
  // Only write bits count: 0755 passes, 0775 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(
        fmt::format("\"{}\" may be changed by other users; make it yours alone (chmod 700)",
                    data_dir.string()));
  return {};
}

std::expected<app::AppServices*, EvalStop> open_eval_services(const fs::path& data_dir,
                                                              EvalSeams& seams, ProgramEnd& keep) {
  // Filled in through the reference, so the caller waits on the same clock as the services and may
  // dereference it after success.
  if (!seams.clock) seams.clock = std::make_shared<util::SystemClock>();
  if (auto ready = prepare_data_folder(data_dir); !ready)
    return std::unexpected(EvalStop{"data folder", ready.error()});
  // Job events are dropped: progress is read back from the database.
  auto opened = app::AppServices::open({.data_dir = data_dir,
                                        .events = std::make_shared<jobs::SilentEventSink>(),
                                        .supervise_servers = false,
                                        .manage_models = false,
                                        .credentials = std::move(seams.credentials),
                                        .program_dir = seams.program_dir,
                                        .clock = seams.clock});
  if (!opened) {
    return std::unexpected(EvalStop{std::string(app::setup_step_text(opened.error().step)),
                                    opened.error().error.message()});
  }
  return &keep.keep(std::move(*opened));
}

std::expected<int, EvalStop> run_eval_job(EvalJob job, std::FILE* out, ProgramEnd& keep) {
  EvalSeams seams{std::move(job.credentials), job.program_dir, job.clock};
  auto opened = open_eval_services(job.run.data_dir, seams, keep);
  if (!opened) return std::unexpected(opened.error());
  app::AppServices& services = **opened;
  // Started before the job is queued, so a worker that cannot start leaves no new job behind.
  if (auto started = services.start_worker(); !started)
    return std::unexpected(EvalStop{"runtime", started.error().message()});
  auto created = services.queue().enqueue_job({job.run.source, job.run.options});
  if (!created) return std::unexpected(EvalStop{"job", created.error().message()});
  print_line(out, "JOB=" + created->id);
  auto code = wait_for_job(services.db(), created->id, *seams.clock, out);
  if (!code) return code;
  return end_of_run(services, created->id, *code, out);
}

}  // namespace quillory::eval
