// Which disk holds a folder, and how much room it has.
//
// A DiskList names the mounted file systems in the system's order and
// measures one on request. SystemDiskList reads /proc/self/mountinfo and
// measures with statvfs (only the disk asked for, so an unrelated dead
// network mount cannot stall the caller); FixedDiskList serves a list given
// up front, for tests. disk_info_for_path picks, of the mount points that
// lead the path's canonical form component by component, the longest, the
// later one in the list winning a tie (a later mount over the same folder
// hides the earlier one). Any thread; nothing throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_codec.hpp"

namespace quillory::platform {

// The space of one disk.
struct DiskInfo {
  std::string path;        // the mount point, as display text
  double free_bytes = 0;   // bytes available to this user
  double total_bytes = 0;  // size of the disk
  bool operator==(const DiskInfo&) const = default;
};

class DiskList {
 public:
  virtual ~DiskList() = default;
  // Mount points in the system's order; empty when they cannot be read.
  virtual std::vector<std::string> mount_points() const = 0;
  // The space of the disk mounted at `mount_point`; none when it cannot be measured.
  virtual std::optional<DiskInfo> measure(const std::string& mount_point) const = 0;
};

class SystemDiskList final : public DiskList {
 public:
  std::vector<std::string> mount_points() const override;
  std::optional<DiskInfo> measure(const std::string& mount_point) const override;
};

class FixedDiskList final : public DiskList {
 public:
  explicit FixedDiskList(std::vector<DiskInfo> disks) : disks_(std::move(disks)) {}
  std::vector<std::string> mount_points() const override;
  std::optional<DiskInfo> measure(const std::string& mount_point) const override;

 private:
  std::vector<DiskInfo> disks_;
};

// The mount points of a mountinfo text (the fifth field of each line, its
// octal escapes such as "\040" decoded), in order. Lines that are too short
// are skipped.
std::vector<std::string> parse_mountinfo(std::string_view text);

// The disk that holds `path`; none when no mount point leads it or the disk
// cannot be measured. A path whose canonical form cannot be had is used as
// given.
std::optional<DiskInfo> disk_info_for_path(const DiskList& disks,
                                           const std::filesystem::path& path);

}  // namespace quillory::platform

namespace quillory::util::json {

// Sizes travel as reals ("free_bytes":1.5e11); an unknown (not finite) size as null.
template <>
struct Record<platform::DiskInfo> {
  static constexpr auto where = std::source_location::current();
  using T = platform::DiskInfo;
  static constexpr std::string_view name = "DiskInfo";
  static constexpr auto fields =
      std::tuple{field("path", &T::path), field("free_bytes", &T::free_bytes),
                 field("total_bytes", &T::total_bytes)};
};

}  // namespace quillory::util::json
