/*
 * Estimates the bytes a video needs from its length and compares them with the free space on the
 * folder's disk, giving a sentence for the user when it falls short.
 */
#include "sidecar/disk_space.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/disks.hpp"

namespace quillory::sidecar {

namespace {

constexpr double kGiB = 1073741824.0;

// A non-negative count from a real: NaN and negatives give 0, values past
// the range the largest count.
std::uint64_t saturating_count(double value) {
  if (!(value > 0)) return 0;
  // The bound is 2^64; converting a double this large or larger to 64 bits would be undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

std::uint64_t bytes_needed_for_video(std::int64_t duration_ms) {
  // For 90 minutes, 1.5 hours give 2.5 × 2^30 = 2,684,354,560 bytes.
  double hours = static_cast<double>(std::max<std::int64_t>(duration_ms, 0)) / 3'600'000.0;
  return saturating_count(std::ceil(hours * kGiB + kGiB));
}

std::optional<std::string> check_disk_space_for_video(const platform::DiskList& disks,
                                                      const std::filesystem::path& folder,
                                                      std::int64_t duration_ms) {
  auto disk = platform::disk_info_for_path(disks, folder);
  if (!disk) return std::nullopt;
  std::uint64_t needed = bytes_needed_for_video(duration_ms);
  std::uint64_t free = saturating_count(disk->free_bytes);
  if (free >= needed) return std::nullopt;
  // Shown in units of 10^9 bytes, so those 90 minutes read as "2.7 GB".
  return fmt::format(
      "Not enough free disk space: this video needs about {:.1f} GB and only {:.1f} GB is free "
      "on {}. Free up some space and retry.",
      static_cast<double>(needed) / 1e9, static_cast<double>(free) / 1e9, disk->path);
}

}  // namespace quillory::sidecar
