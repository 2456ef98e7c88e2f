#include "eval/rerun.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "db/jobs.hpp"
#include "jobs/folder.hpp"
#include "util/uuid.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using records::Stage;

Stage stage_at(std::size_t index) { return static_cast<Stage>(index); }

// From `from` to the last stage; a marker that cannot go is left (the
// stage then counts as done and is skipped, as before).
void remove_markers_from(const fs::path& job_dir, Stage from) {
  for (auto i = static_cast<std::size_t>(from); i < records::kStageCount; ++i) {
    std::error_code ignored;
    fs::remove(jobs::stage_marker_path(job_dir, stage_at(i)), ignored);
  }
}

}  // namespace

std::optional<Stage> rerun_start_stage(std::string_view stage_text) {
  std::string name(stage_text);
  std::ranges::replace(name, '-', '_');
  for (std::size_t i = 0; i < records::kStageCount; ++i)
    if (records::stage_name(stage_at(i)) == name) return stage_at(i);
  return std::nullopt;
}

EvalStop unknown_stage_stop(std::string_view stage_text) {
  std::string names;
  for (std::size_t i = 0; i < records::kStageCount; ++i) {
    if (i > 0) names += ", ";
    names += records::stage_name(stage_at(i));
  }
  return EvalStop{"stage",
                  fmt::format("there is no stage \"{}\"; the stages are {}", stage_text, names)};
}

std::expected<int, EvalStop> rerun_eval_job(const RerunArgs& rerun, EvalSeams seams, std::FILE* out,
                                            ProgramEnd& keep) {
  // A misspelt stage would otherwise rerun from a stage the user did not ask for.
  const std::optional<Stage> from = rerun_start_stage(rerun.stage);
  if (!from) return std::unexpected(unknown_stage_stop(rerun.stage));
  auto opened = open_eval_services(rerun.data_dir, seams, keep);
  if (!opened) return std::unexpected(opened.error());
  app::AppServices& services = **opened;
  // The id becomes a path below: anything but a UUID stops before a file is touched.
  if (!util::is_uuid(rerun.job_id))
    return std::unexpected(EvalStop{"retry", "job " + rerun.job_id});
  remove_markers_from(services.queue().projects() / rerun.job_id, *from);
  if (auto forced = db::force_job_failed(services.db(), rerun.job_id); !forced)
    return std::unexpected(EvalStop{"job", forced.error().message()});
  if (auto started = services.start_worker(); !started)
    return std::unexpected(EvalStop{"runtime", started.error().message()});
  if (auto retried = services.queue().retry_job(rerun.job_id); !retried)
    return std::unexpected(EvalStop{"retry", retried.error().message()});
  auto code = wait_for_job(services.db(), rerun.job_id, *seams.clock, out, StatusLines::hidden);
  if (!code) return code;
  return end_of_run(services, rerun.job_id, *code, out);
}

}  // namespace quillory::eval
