#include "sidecar/server_process.hpp"

#include <utility>

namespace quillory::sidecar {

std::expected<ServerProcess, std::error_code> ServerProcess::start(
    const std::filesystem::path& program, std::span<const std::string> args,
    const std::filesystem::path& log_file) {
  platform::SpawnOptions options{.log_file = log_file};
  // The servers look for files beside themselves.
  if (program.has_parent_path()) options.working_dir = program.parent_path();
  auto child = platform::ChildProcess::spawn(program, args, options);
  if (!child) return std::unexpected(child.error());
  return ServerProcess(std::move(*child));
}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : child_(std::move(other.child_)), exit_(std::move(other.exit_)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    kill_and_wait();
    child_ = std::move(other.child_);
    exit_ = std::move(other.exit_);
  }
  return *this;
}

ServerProcess::~ServerProcess() { kill_and_wait(); }

std::expected<std::optional<platform::ExitStatus>, std::error_code> ServerProcess::try_wait() {
  if (child_.pid() < 0) {
    // Reaped here before, or lost to a failed wait (then not running either).
    if (exit_) return exit_;
    return std::unexpected(std::make_error_code(std::errc::no_child_process));
  }
  auto exited = child_.try_wait();
  if (exited && *exited) exit_ = *exited;
  return exited;
}

void ServerProcess::kill_and_wait() {
  if (child_.pid() < 0) return;
  (void)child_.kill_group();
  // Waits even when the signal was refused, as a stop must not return
  // before the server is gone.
  if (auto status = child_.wait()) exit_ = *status;
}

}  // namespace quillory::sidecar
