// The room test a video download passes before it starts.
//
// A video needs 2^30 bytes per hour of its duration plus 2^30 bytes. The
// test looks at the disk that holds the job folder; when no disk is found
// it lets the download go ahead. Pure apart from the DiskList; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillory::platform {
class DiskList;
}

namespace quillory::sidecar {

// ceil(max(duration_ms, 0) / 3,600,000 × 2^30 + 2^30), saturating.
std::uint64_t bytes_needed_for_video(std::int64_t duration_ms);

// None when the disk of `folder` has room for a video of `duration_ms` (or
// no disk holds it), else the sentence the user reads.
std::optional<std::string> check_disk_space_for_video(const platform::DiskList& disks,
                                                      const std::filesystem::path& folder,
                                                      std::int64_t duration_ms);

}  // namespace quillory::sidecar
