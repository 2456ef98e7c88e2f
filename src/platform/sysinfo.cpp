#include "platform/sysinfo.hpp"

#include <sched.h>
#include <sys/sysinfo.h>

#include <limits>
#include <thread>

namespace quillory::platform {

std::optional<std::uint64_t> LinuxSystemInfo::total_memory_bytes() const {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  std::uint64_t total = info.totalram;
  if (total > std::numeric_limits<std::uint64_t>::max() / unit)
    return std::numeric_limits<std::uint64_t>::max();
  return total * unit;
}

unsigned usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace quillory::platform
