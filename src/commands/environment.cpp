/*
 * Builds one report on this computer: each listed program is probed, then the disk holding the
 * data folder is read, and sentences for what is wrong are gathered from both. Probe results stay
 * in the report in full, but the list of problems alone decides whether the pipeline counts as
 * ready.
 */
#include "commands/environment.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace quillory::commands {
namespace {

constexpr std::uint64_t kNeededGiB = 3;

bool is_tool(sidecar::Sidecar s) {
  return s == sidecar::Sidecar::yt_dlp || s == sidecar::Sidecar::ffmpeg ||
         s == sidecar::Sidecar::ffprobe;
}

// Whole bytes: negative and not-a-number count as none, beyond 64 bits as the most.
std::uint64_t whole_bytes(double bytes) {
  // Written as a negation because comparisons with not-a-number are false, so that value leaves
  // here too.
  if (!(bytes > 0)) return 0;
  // As a double this literal is 2^64; casting a value that large would be undefined.
  if (bytes >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(bytes);
}

}  // namespace

std::optional<std::string> low_disk_warning(const platform::DiskInfo& disk) {
  const std::uint64_t free = whole_bytes(disk.free_bytes);
  // The shift drops any part of a GiB: 3221225472 bytes give 3 and pass, one byte fewer gives 2
  // and warns.
  if (free >> 30 >= kNeededGiB) return std::nullopt;
  return fmt::format("Only {:.1f} GB free on {}; at least {} GB is needed to process a video.",
                     static_cast<double>(free) / 1e9, disk.path, kNeededGiB);
}

std::expected<sidecar::EnvironmentReport, AppError> check_environment(
    const app::CallEnv& env, const sidecar::ProbeOptions& options) {
  const app::AppState& state = *env.state;
  sidecar::EnvironmentReport report{
      .os = "linux", .arch = "x86_64", .data_dir = state.data_dir.string()};
  for (sidecar::Sidecar s : sidecar::kAllSidecars)
    report.sidecars.push_back(sidecar::probe_sidecar(state.sidecar_folders, s, options));
  report.disk = platform::disk_info_for_path(*state.disks, state.data_dir);
  for (const auto& status : report.sidecars) {
    if (!is_tool(status.sidecar)) continue;
    if (auto problem = sidecar::sidecar_problem_message(status))
      report.problems.push_back(std::move(*problem));
  }
  if (report.disk) {
    if (auto warning = low_disk_warning(*report.disk))
      report.problems.push_back(std::move(*warning));
  }
  report.pipeline_ready = report.problems.empty();
  return report;
}

}  // namespace quillory::commands
