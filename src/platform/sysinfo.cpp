#include "platform/sysinfo.hpp"

#include <sys/sysinfo.h>

#include <limits>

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

}  // namespace quillory::platform
