/*
 * Asks the kernel for the memory size and the affinity mask, and turns a failed answer into none
 * or a fallback count.
 */
#include "platform/sysinfo.hpp"

#include <sched.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "platform/cpu_quota.hpp"

namespace quillory::platform {

std::optional<std::uint64_t> LinuxSystemInfo::total_memory_bytes() const {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  std::uint64_t total = info.totalram;
  // Dividing first tests for overflow without causing it; a total that would not fit is reported
  // as the largest value.
  if (total > std::numeric_limits<std::uint64_t>::max() / unit)
    return std::numeric_limits<std::uint64_t>::max();
  return total * unit;
}

// With 8 allowed and a quota of 2 the result is 2; with 0 allowed the quota stands alone.
unsigned usable_processors(unsigned allowed, std::optional<unsigned> quota) {
  if (!quota) return allowed;
  return allowed == 0 ? *quota : std::min(allowed, *quota);
}

unsigned usable_processors() {
  unsigned allowed = std::thread::hardware_concurrency();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
    allowed = static_cast<unsigned>(CPU_COUNT(&mask));
  return usable_processors(allowed, cgroup_processor_limit());
}

}  // namespace quillory::platform
