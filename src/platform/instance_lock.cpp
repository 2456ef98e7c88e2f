/*
 * Ties an flock on a file in the data folder to one descriptor, which moves hand over and the
 * destructor closes. The file itself stays; only the lock on it counts.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quillory::platform {

std::expected<InstanceLock, AppError> InstanceLock::acquire(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(AppError::internal(ec.message()));
  std::filesystem::path path = data_dir / "instance.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(
        AppError::internal(std::error_code(errno, std::generic_category()).message()));
  }
  // Owned before locking is tried, so the error returns below close the descriptor.
  InstanceLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // A signal cut the call short, which says nothing about the lock, so it is tried again.
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return std::unexpected(AppError::invalid_state("Quillory is already running."));
    return std::unexpected(
        AppError::internal(std::error_code(errno, std::generic_category()).message()));
  }
  return lock;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // Lets go of the lock held so far before taking over the other.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace quillory::platform
