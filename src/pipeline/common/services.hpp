// What the stage bodies share for the life of the program: the data folder
// and its programs, the process runner, disks, the AI router, the key store
// and the local servers. Built once at start-up (or by a test) and borrowed
// by every stage run; the pointed-to services outlive the pipeline.
//
// Every stage body has the form
//   std::expected<void, jobs::StageError> run_x_stage(const PipelineServices&, jobs::StageContext&)
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "ai/local_watch.hpp"
#include "ai/router.hpp"
#include "pipeline/common/proc.hpp"
#include "platform/disks.hpp"
#include "sidecar/programs.hpp"

namespace quillory::ai {
class LocalServerManager;
}
namespace quillory::media {
class FaceDetector;
}
namespace quillory::platform {
class SystemInfo;
}

namespace quillory::pipeline {

struct PipelineServices {
  std::filesystem::path data_dir;                   // the per-user data folder
  sidecar::SidecarFolders folders;                  // where the external programs are looked up
  sidecar::ProbeCache* probe_cache = nullptr;       // shared: programs probed once per file version
  ProcessRunner* processes = nullptr;               // runs ffmpeg, ffprobe and yt-dlp
  const platform::DiskList* disks = nullptr;        // free space before large downloads
  std::shared_ptr<ai::AiRouter> ai;                 // every model request
  ai::KeyStore* keys = nullptr;                     // API keys for services outside the router
  ai::LocalServerManager* local_servers = nullptr;  // the local speech and language servers
  const media::FaceDetector* faces = nullptr;       // face hiding's; none: the built-in cascade
  const platform::SystemInfo* system = nullptr;     // the computer's memory, for local sizes
  std::size_t still_batches = 0;    // ffmpeg still batches run at once; 0: from the machine's cores
  std::size_t scene_spans = 0;      // spans of a video searched for scenes at once; 0: likewise
  ai::LocalCallLimits local_calls;  // how long a request to the speech server may take
};

}  // namespace quillory::pipeline
