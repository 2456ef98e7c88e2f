// One running copy of the program per data folder.
//
// The lock is an exclusive flock(2) on "instance.lock" in the data folder,
// held for as long as the InstanceLock lives (normally the whole run) and
// dropped by the kernel when the process ends, however it ends. The file
// descriptor is close-on-exec, so child processes never hold it. Code that
// ends leftovers of an earlier run (stray local servers) takes the lock as
// proof that no other copy is running with the same folder.
#pragma once

#include <expected>
#include <filesystem>

#include "error.hpp"

namespace quillory::platform {

class InstanceLock {
 public:
  // Creates the data folder when missing. invalid_state "Quillory is already
  // running." when another process holds the lock; internal with the
  // system's text when the file cannot be opened or locked.
  static std::expected<InstanceLock, AppError> acquire(const std::filesystem::path& data_dir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace quillory::platform
