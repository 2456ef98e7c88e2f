// The processors a cgroup CPU quota allows this process: a container or a
// systemd slice may grant a share of the machine (cgroup v2 "cpu.max",
// cgroup v1 "cpu.cfs_quota_us" over "cpu.cfs_period_us") without narrowing
// the affinity mask, and work sized by the mask alone then waits for CPU
// time it will never get.
//
// The process's cgroup comes from /proc/self/cgroup, where its hierarchy is
// mounted from /proc/self/mountinfo (a mount whose root is the cgroup's own
// path, as inside a container, is followed); the quota of that cgroup and
// of every cgroup above it up to the mount counts, the smallest one wins.
// Files are read below `root` so that tests can lay out a system of their
// own. Pure apart from those reads; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillory::platform {

// Whole processors a quota of `quota` per `period` (both in microseconds)
// grants: the share rounded up, at least 1. None when the quota is not
// positive ("max", -1) or the period is not.
std::optional<unsigned> processors_for_quota(long long quota, long long period);

// The processors the quotas on this process's cgroups allow; none when no
// quota is set or the files cannot be read.
std::optional<unsigned> cgroup_processor_limit(const std::filesystem::path& root = "/");

}  // namespace quillory::platform
