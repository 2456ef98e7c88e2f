// The first-run and repair check: whether the bundled programs are there
// and run, and whether the data folder's disk has room for a video, with
// each problem in one sentence for the user.
//
// The five programs are probed one after another (each within the probe
// limit); only yt-dlp, ffmpeg and ffprobe can add a problem (the local
// servers need models before they are of use). It changes nothing. Body
// of an IPC command: any command thread, blocking for the probes.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "error.hpp"
#include "platform/disks.hpp"
#include "sidecar/environment.hpp"

namespace quillory::commands {

// The sentence for a disk with less than 3 GiB free, else none. Negative
// or not-a-number free space counts as none.
std::optional<std::string> low_disk_warning(const platform::DiskInfo& disk);

// Never fails. Requires: env.state.
std::expected<sidecar::EnvironmentReport, AppError> check_environment(
    const app::CallEnv& env, const sidecar::ProbeOptions& options = {});

}  // namespace quillory::commands
