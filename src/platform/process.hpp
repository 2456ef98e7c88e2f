// Child processes on Linux: start a program without a shell, read its two
// output pipes, end its whole process group, collect its exit status.
//
// ChildProcess::spawn uses posix_spawn with the program path exactly as
// given (no PATH search, never a shell), the arguments one each, standard
// input from /dev/null, standard output and standard error on pipes (or
// both appended to one log file), every other descriptor closed in the
// child, default signal handling and an empty signal mask, and a process
// group of its own (its id is the child's pid), so that kill_group also ends
// whatever the program started. The environment is the caller's, with the
// options' entries put in; the working folder is the caller's unless the
// options name one.
//
// A ChildProcess belongs to one thread at a time. Destroying one that was
// never waited for ends its group and reaps it, so an abandoned run leaves
// no process behind. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillory::platform {

// How a child ended: an exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int32_t> code;  // set when the program exited by itself
  std::optional<int> signal;    // set when a signal ended it
  bool success() const { return code == 0; }
  bool operator==(const ExitStatus&) const = default;
};

enum class Stream { out, err };

struct SpawnOptions {
  // When set, standard output and standard error are both appended to this
  // file (created 0644 when missing) and the child has no pipes; otherwise
  // they go to the two pipes.
  std::optional<std::filesystem::path> log_file;
  // When set, the child starts in this folder; a relative program path is
  // then looked up from there.
  std::optional<std::filesystem::path> working_dir;
  // "NAME=value" entries added to the child's environment, each replacing
  // the caller's entry of that name.
  std::vector<std::string> environment;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (argv[0] is the program path). The error is
  // the system's reason the start failed (no such file, permission denied,
  // not an executable format, a log file that cannot be opened, ...);
  // nothing is left running then.
  static std::expected<ChildProcess, std::error_code> spawn(const std::filesystem::path& program,
                                                            std::span<const std::string> args,
                                                            const SpawnOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Ends the group and reaps the child unless wait() already did.
  ~ChildProcess();

  // The child's pid, which is also its process group id.
  pid_t pid() const { return pid_; }
  // The read end of one output pipe (non-blocking), or -1 once closed or
  // when the output goes to a log file.
  int fd(Stream stream) const { return stream == Stream::out ? out_fd_ : err_fd_; }
  void close(Stream stream);

  // Sends SIGKILL to every process of the group. The error is the system's
  // refusal; a group that is already gone is no error.
  std::expected<void, std::error_code> kill_group();
  // Blocks until the child has exited and reaps it. The error is the
  // system's; the child then counts as gone.
  std::expected<ExitStatus, std::error_code> wait();
  // Reaps the child when it has exited; none while it still runs.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

 private:
  ChildProcess(pid_t pid, int out_fd, int err_fd) : pid_(pid), out_fd_(out_fd), err_fd_(err_fd) {}
  void release();

  pid_t pid_ = -1;  // -1 once reaped
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// How pump_output ended: both pipes reached their end, or on_tick said stop.
enum class PumpEnd { closed, stopped };

// Reads both pipes of `child` until both are closed. Each chunk read goes to
// on_data with its stream, in the order read; a pipe that ends or fails to
// read is closed (the failure is not reported). on_tick is called once at
// the start and then every `tick` while any pipe is open, whether or not
// output arrives; when it returns false the pump stops at once with the
// pipes left as they are. Callbacks run on the calling thread, one at a time.
PumpEnd pump_output(ChildProcess& child, std::chrono::milliseconds tick,
                    const std::function<void(Stream, std::string_view)>& on_data,
                    const std::function<bool()>& on_tick);

}  // namespace quillory::platform
