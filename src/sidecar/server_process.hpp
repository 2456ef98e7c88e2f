// The process of one local server: started without a shell, standard input
// from /dev/null, standard output and standard error appended to the
// server's log file, every other descriptor closed, default signals, in the
// program's own folder and in a process group of its own, so that ending it
// also ends whatever the server started. The start itself is
// platform::ChildProcess's.
//
// A ServerProcess belongs to whoever holds its slot. Destroying one that has
// not been reaped ends its group and reaps it, so a dropped record never
// leaves a process behind. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "platform/process.hpp"

namespace quillory::sidecar {

class ServerProcess {
 public:
  // Starts `program` with `args` (argv[0] is the program path), its output
  // appended to `log_file`. The error is the system's reason (the log file
  // included); nothing runs then.
  static std::expected<ServerProcess, std::error_code> start(const std::filesystem::path& program,
                                                             std::span<const std::string> args,
                                                             const std::filesystem::path& log_file);

  ServerProcess(ServerProcess&& other) noexcept;
  ServerProcess& operator=(ServerProcess&& other) noexcept;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess();

  // The process id, -1 once reaped.
  pid_t pid() const { return child_.pid(); }
  // The exit once the process has ended (it is reaped then), none while it
  // runs. The error is the system's; the process then counts as unknown.
  std::expected<std::optional<platform::ExitStatus>, std::error_code> try_wait();
  // Sends SIGKILL to the group and reaps the process; errors are ignored.
  void kill_and_wait();

 private:
  explicit ServerProcess(platform::ChildProcess child) : child_(std::move(child)) {}

  platform::ChildProcess child_;
  std::optional<platform::ExitStatus> exit_;  // kept once reaped
};

}  // namespace quillory::sidecar
