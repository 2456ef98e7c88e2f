/*
 * Turns the CPU quotas set on this process's cgroups into a processor count. The two texts under
 * proc/self are read once; then, for the v2 hierarchy and the v1 cpu one in turn, the mount and
 * the process's own path are looked up in them and joined into a folder. From there the walk
 * climbs to the mount point and keeps the smallest limit met. A step that finds nothing answers
 * none, which means "no limit from here" and leaves the other hierarchy's answer standing.
 */
#include "platform/cpu_quota.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mountinfo_field.hpp"
#include "util/parse_number.hpp"

namespace quillory::platform {
namespace {

namespace fs = std::filesystem;

// Where one cgroup hierarchy is mounted: the cgroup path the mount shows
// (its root) and the mount point.
struct CgroupMount {
  std::string root;
  std::string point;
};

// Copies the stream to its end instead of asking for a size first, since files under /proc report
// a size of 0. An empty file gives "", not none.
std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into `text`, so its owner must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = split(text, '\n');
  // The newline that ends the last line would otherwise leave an empty line behind it.
  std::erase_if(lines, [](std::string_view line) { return line.empty(); });
  return lines;
}

// Compares whole items, so "cpu" is found in "cpu,cpuacct" but not in "cpuset".
bool has_item(std::string_view list, std::string_view item) {
  return std::ranges::count(split(list, ','), item) > 0;
}

// The cgroup v2 mount (`v2`) or the v1 mount carrying the cpu controller.
std::optional<CgroupMount> find_mount(std::string_view mountinfo, bool v2) {
  for (std::string_view line : lines_of(mountinfo)) {
    std::vector<std::string_view> fields = split(line, ' ');
    auto dash = std::ranges::find(fields, std::string_view("-"));
    // Optional fields make the place of "-" vary, so the later fields are counted from it. In "30
    // 23 0:26 / /sys/fs/cgroup rw shared:4 - cgroup2 cgroup2 rw" it has index 7 with 4 fields
    // left, itself included. The two bounds keep fields[4] and dash + 3 inside the line.
    if (dash == fields.end() || dash - fields.begin() < 5 || fields.end() - dash < 4) continue;
    std::string_view type = *(dash + 1);
    std::string_view options = *(dash + 3);
    // A v1 mount names its controllers among the super options, the third field after the dash.
    bool wanted = v2 ? type == "cgroup2" : type == "cgroup" && has_item(options, "cpu");
    if (wanted)
      return CgroupMount{unescape_mountinfo_field(fields[3]), unescape_mountinfo_field(fields[4])};
  }
  return std::nullopt;
}

// The process's cgroup path in the v2 hierarchy or in the v1 cpu one.
std::optional<std::string> find_cgroup(std::string_view cgroups, bool v2) {
  for (std::string_view line : lines_of(cgroups)) {
    std::size_t first = line.find(':');
    // A missing first colon carries over as npos, so the one check below covers both colons.
    std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    bool wanted = v2 ? id == "0" && controllers.empty() : has_item(controllers, "cpu");
    // Everything after the second colon is the path, further colons included: "4:cpu,cpuacct:/a:b"
    // gives "/a:b".
    if (wanted) return std::string(line.substr(second + 1));
  }
  return std::nullopt;
}

// The folder of `cgroup` below the mount, relative to the mount point: a
// mount of a subtree (a container's view) strips that subtree's path.
fs::path relative_cgroup(const CgroupMount& mount, const std::string& cgroup) {
  fs::path path = fs::path(cgroup).lexically_normal();
  fs::path root = fs::path(mount.root).lexically_normal();
  fs::path inside = path.lexically_relative(root);
  // With the root "/box/1", the cgroup "/box/1/job" gives "job" and "/box/1" itself gives ".". A
  // cgroup outside the root, such as "/other", begins with ".." and falls back to the mount point.
  if (inside.empty() || *inside.begin() == "..") return {};
  return inside == "." ? fs::path() : inside;
}

std::optional<long long> read_number(const fs::path& file) {
  auto text = read_text(file);
  if (!text) return std::nullopt;
  std::string_view value = *text;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  auto number = util::parse_i64(value);
  if (!number) return std::nullopt;
  return *number;
}

// The quota set in one cgroup folder.
std::optional<unsigned> folder_limit(const fs::path& folder, bool v2) {
  // v1 keeps quota and period in two files; v2 puts both in one line, such as "200000 100000".
  if (!v2) {
    auto quota = read_number(folder / "cpu.cfs_quota_us");
    auto period = read_number(folder / "cpu.cfs_period_us");
    if (!quota || !period) return std::nullopt;
    return processors_for_quota(*quota, *period);
  }
  auto text = read_text(folder / "cpu.max");
  if (!text) return std::nullopt;
  std::vector<std::string_view> words = split(*text, ' ');
  if (words.size() != 2) return std::nullopt;
  std::string_view period_text = words[1];
  // Splitting at spaces leaves the line's newline on the second word.
  if (period_text.ends_with('\n')) period_text.remove_suffix(1);
  auto quota = util::parse_i64(words[0]);  // "max" reads as none
  auto period = util::parse_i64(period_text);
  if (!quota || !period) return std::nullopt;
  return processors_for_quota(*quota, *period);
}

// The smallest quota from the process's cgroup up to the mount point.
std::optional<unsigned> hierarchy_limit(const fs::path& root, std::string_view mountinfo,
                                        std::string_view cgroups, bool v2) {
  auto mount = find_mount(mountinfo, v2);
  auto cgroup = find_cgroup(cgroups, v2);
  if (!mount || !cgroup) return std::nullopt;
  // Appending an absolute path would replace `root`, so the mount point loses its leading slash
  // first: "/tmp/t" and "/sys/fs/cgroup" give "/tmp/t/sys/fs/cgroup".
  const fs::path top = root / fs::path(mount->point).relative_path();
  std::optional<unsigned> smallest;
  // For "a/b" this visits a/b, then a, then the mount point. The path must be relative: the parent
  // of "/" is "/" again, and the loop would not end.
  for (fs::path inside = relative_cgroup(*mount, *cgroup);; inside = inside.parent_path()) {
    if (auto limit = folder_limit(inside.empty() ? top : top / inside, v2))
      smallest = std::min(smallest.value_or(*limit), *limit);
    // Tested after the read, so that the mount point's own quota counts too.
    if (inside.empty()) break;
  }
  return smallest;
}

}  // namespace

std::optional<unsigned> processors_for_quota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Rounds up by the remainder, as adding to `quota` first could overflow: 150000 per 100000 is 1
  // + 1 = 2, and 50000 per 100000 is 0 + 1 = 1. The upper bound, 1048576, keeps the cast to
  // unsigned from cutting off digits.
  long long whole = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<unsigned>(std::clamp<long long>(whole, 1, 1 << 20));
}

std::optional<unsigned> cgroup_processor_limit(const fs::path& root) {
  auto mountinfo = read_text(root / "proc/self/mountinfo");
  auto cgroups = read_text(root / "proc/self/cgroup");
  if (!mountinfo || !cgroups) return std::nullopt;
  std::optional<unsigned> limit;
  // Both hierarchies can be mounted at once, so neither answer ends the search; the smaller one
  // counts.
  for (bool v2 : {true, false}) {
    if (auto found = hierarchy_limit(root, *mountinfo, *cgroups, v2))
      limit = std::min(limit.value_or(*found), *found);
  }
  return limit;
}

}  // namespace quillory::platform
