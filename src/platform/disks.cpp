/*
 * Finds the mounted file system a path lies on and measures its space. disk_info_for_path takes
 * the mount points from a DiskList, compares them with the path and asks the same list to measure
 * the one chosen. Only that one is measured.
 */
#include "platform/disks.hpp"

#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

#include "platform/mountinfo_field.hpp"

namespace quillory::platform {

namespace fs = std::filesystem;

namespace {

// The named components of a path; empty ones (a trailing separator) skipped.
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    if (!part.empty()) parts.push_back(part.string());
  }
  return parts;
}

// Comparing components keeps "/mnt/a" from leading "/mnt/ab". The root "/" is a component of its
// own and leads every absolute path.
bool leads(const std::vector<std::string>& mount, const std::vector<std::string>& path) {
  if (mount.size() > path.size()) return false;
  for (std::size_t i = 0; i < mount.size(); ++i) {
    if (mount[i] != path[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> parse_mountinfo(std::string_view text) {
  std::vector<std::string> mounts;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Fields: id, parent id, major:minor, root, mount point, ...
    std::size_t field = 0;
    std::size_t at = 0;
    // Each round steps past one space. In "36 35 98:0 / /mnt rw" `at` goes 3, 6, 11, 13, where the
    // fifth field starts; a line that runs out of spaces ends at npos and is skipped.
    while (field < 4 && at != std::string_view::npos) {
      at = line.find(' ', at);
      if (at != std::string_view::npos) ++at;
      ++field;
    }
    if (at == std::string_view::npos || at >= line.size()) continue;
    // With no further space the count becomes very large, and substr stops at the line's end.
    std::string_view mount = line.substr(at, line.find(' ', at) - at);
    if (!mount.empty()) mounts.push_back(unescape_mountinfo_field(mount));
  }
  return mounts;
}

std::vector<std::string> SystemDiskList::mount_points() const {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_mountinfo(text.str());
}

std::optional<DiskInfo> SystemDiskList::measure(const std::string& mount_point) const {
  struct statvfs st {};
  if (::statvfs(mount_point.c_str(), &st) != 0) return std::nullopt;
  // Block counts are in units of f_frsize; f_bsize stands in when that is 0. Multiplying as
  // doubles avoids integer overflow.
  double unit = static_cast<double>(st.f_frsize != 0 ? st.f_frsize : st.f_bsize);
  return DiskInfo{mount_point, static_cast<double>(st.f_bavail) * unit,
                  static_cast<double>(st.f_blocks) * unit};
}

std::vector<std::string> FixedDiskList::mount_points() const {
  std::vector<std::string> mounts;
  for (const DiskInfo& disk : disks_) mounts.push_back(disk.path);
  return mounts;
}

std::optional<DiskInfo> FixedDiskList::measure(const std::string& mount_point) const {
  // The last of equal mount points is the one that is visible.
  for (auto it = disks_.rbegin(); it != disks_.rend(); ++it) {
    if (it->path == mount_point) return *it;
  }
  return std::nullopt;
}

std::optional<DiskInfo> disk_info_for_path(const DiskList& disks, const fs::path& path) {
  std::error_code ec;
  // Resolves symbolic links, so a link to a folder on another disk is matched to that disk. The
  // error code form reports a missing path instead of throwing.
  fs::path canonical = fs::canonical(path, ec);
  std::vector<std::string> target = components(ec ? path : canonical);

  const std::string* best = nullptr;
  // `best` points into this vector, so it must live until the measuring is done.
  std::vector<std::string> mounts = disks.mount_points();
  for (const std::string& mount : mounts) {
    if (!leads(components(mount), target)) continue;
    // Candidates all lead the same path, so the longer text is the deeper mount. Using >= lets the
    // later of two equal ones win.
    if (best == nullptr || mount.size() >= best->size()) best = &mount;
  }
  if (best == nullptr) return std::nullopt;
  return disks.measure(*best);
}

}  // namespace quillory::platform
