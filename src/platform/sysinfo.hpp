// Facts about the computer that sizing decisions read: its total physical
// memory, behind an interface so tests can pretend to be any computer, and
// the processors this process may use.
//
// `LinuxSystemInfo` asks the kernel (sysinfo(2)) on every call; the fixed
// one answers what it was given. Both are safe from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace quillory::platform {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Total physical memory in bytes; none when the system does not say.
  virtual std::optional<std::uint64_t> total_memory_bytes() const = 0;
};

class LinuxSystemInfo final : public SystemInfo {
 public:
  std::optional<std::uint64_t> total_memory_bytes() const override;
};

// A computer of a given size, for tests.
class FixedSystemInfo final : public SystemInfo {
 public:
  explicit FixedSystemInfo(std::optional<std::uint64_t> memory_bytes) : memory_(memory_bytes) {}
  std::optional<std::uint64_t> total_memory_bytes() const override { return memory_; }

 private:
  std::optional<std::uint64_t> memory_;
};

// The processors this process may use: its affinity mask (which a
// container or taskset may narrow), else the machine's count, held to what
// a cgroup CPU quota grants (cpu_quota.hpp); 0 when none of these is known.
// Reads the files afresh on every call. Any thread.
unsigned usable_processors();

// The rule behind it: `allowed` processors (0: unknown) held to `quota`.
unsigned usable_processors(unsigned allowed, std::optional<unsigned> quota);

}  // namespace quillory::platform
