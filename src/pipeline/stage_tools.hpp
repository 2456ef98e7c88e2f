// What the media stage bodies need beyond their job context: the process
// runner, where the shipped programs live and the probe cache that spares
// repeated checks, and the list of disks for the room test before a
// download.
//
// The stage runner owns the pieces and hands the bodies this bundle of
// references for the length of one stage run. tool_command is the step a
// body takes right before it runs a program. Worker thread only.
#pragma once

#include <expected>
#include <filesystem>

#include "jobs/stage_error.hpp"
#include "pipeline/proc.hpp"
#include "platform/disks.hpp"
#include "sidecar/programs.hpp"

namespace quillory::pipeline {

struct StageTools {
  ProcessRunner& processes;
  sidecar::ProbeCache& probes;
  sidecar::SidecarFolders folders;
  const platform::DiskList& disks;
};

// The program file of `sidecar`, checked to run. Retryable with the user
// sentence when the program did not answer its check in time, Permanent
// with it when it is missing, blocked or broken. Blocks for the check (at
// most about 30 s) unless the cache already vouches for the file.
std::expected<std::filesystem::path, jobs::StageError> tool_command(const StageTools& tools,
                                                                    sidecar::Sidecar sidecar);

}  // namespace quillory::pipeline
