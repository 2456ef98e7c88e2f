#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quillory::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(std::exchange(fd, -1));
}

// One descriptor, closed when this goes away.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() { close_fd(fd); }
};

// The two ends of a pipe, closed when this goes away unless taken.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
  // Close-on-exec on both ends so a concurrent start elsewhere in the process
  // cannot inherit them; the read end never blocks.
  std::error_code open() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return last_error();
    read = fds[0];
    write = fds[1];
    if (::fcntl(read, F_SETFL, O_NONBLOCK) != 0) return last_error();
    return {};
  }
};

// posix_spawn attributes and file actions, destroyed together.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Own process group; signals as a freshly started program expects them
  // (the application may ignore SIGPIPE or block signals in its threads).
  int set_attributes() {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int err = posix_spawnattr_setflags(&attr_, flags)) return err;
    if (int err = posix_spawnattr_setpgroup(&attr_, 0)) return err;
    if (int err = posix_spawnattr_setsigmask(&attr_, &none)) return err;
    return posix_spawnattr_setsigdefault(&attr_, &all);
  }

  int set_streams(int out_write, int err_write) {
    if (int err = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0)) {
      return err;
    }
    if (int err = posix_spawn_file_actions_adddup2(&actions_, out_write, 1)) return err;
    if (int err = posix_spawn_file_actions_adddup2(&actions_, err_write, 2)) return err;
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
    // Descriptors opened elsewhere without close-on-exec must not leak into
    // the program (a leaked pipe end would keep another run's stream open).
    if (int err = posix_spawn_file_actions_addclosefrom_np(&actions_, 3)) return err;
#endif
    return 0;
  }

  int set_working_dir(const std::string& folder) {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 29)
    return posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
#else
    (void)folder;
    return ENOSYS;
#endif
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// The caller's environment with `entries` put in: an entry replaces the
// caller's of the same name. Points into `entries` and environ.
std::vector<char*> child_environment(const std::vector<std::string>& entries) {
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view name = name_of(*e);
    if (std::ranges::none_of(entries, [&](const std::string& x) { return name_of(x) == name; }))
      env.push_back(*e);
  }
  for (const std::string& entry : entries) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  return env;
}

ExitStatus status_from(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(
    const std::filesystem::path& program, std::span<const std::string> args,
    const SpawnOptions& options) {
  Pipe out;
  Pipe err;
  OwnedFd log;  // the parent's copy goes once the child holds its own
  if (options.log_file) {
    // Close-on-exec like the pipes; the child gets it only as 1 and 2.
    log.fd = ::open(options.log_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log.fd < 0) return std::unexpected(last_error());
  } else {
    if (auto ec = out.open()) return std::unexpected(ec);
    if (auto ec = err.open()) return std::unexpected(ec);
  }

  SpawnSetup setup;
  if (int e = setup.set_attributes())
    return std::unexpected(std::error_code(e, std::generic_category()));
  if (int e = options.log_file ? setup.set_streams(log.fd, log.fd)
                               : setup.set_streams(out.write, err.write)) {
    return std::unexpected(std::error_code(e, std::generic_category()));
  }
  if (options.working_dir) {
    if (int e = setup.set_working_dir(options.working_dir->string()))
      return std::unexpected(std::error_code(e, std::generic_category()));
  }

  std::string path = program.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(path.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> env;
  if (!options.environment.empty()) env = child_environment(options.environment);

  pid_t pid = -1;
  // glibc reports a failed exec (missing file, no permission, bad format)
  // as the result of posix_spawn, with no child left behind.
  int e = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attr(), argv.data(),
                        env.empty() ? environ : env.data());
  if (e != 0) return std::unexpected(std::error_code(e, std::generic_category()));
  return ChildProcess(pid, std::exchange(out.read, -1), std::exchange(err.read, -1));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (pid_ < 0) return;
  // A group we cannot signal might never exit; do not block on it then.
  if (kill_group()) (void)wait();
  pid_ = -1;
}

void ChildProcess::close(Stream stream) { close_fd(stream == Stream::out ? out_fd_ : err_fd_); }

std::expected<void, std::error_code> ChildProcess::kill_group() {
  if (pid_ < 0) return {};
  // The child is not reaped yet, so its pid still names our group and cannot
  // have been handed to another process.
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(last_error());
  return {};
}

std::expected<ExitStatus, std::error_code> ChildProcess::wait() {
  if (pid_ < 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
  int raw = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &raw, 0);
  } while (got < 0 && errno == EINTR);
  pid_ = -1;
  if (got < 0) return std::unexpected(last_error());
  return status_from(raw);
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (pid_ < 0) return std::unexpected(std::make_error_code(std::errc::no_child_process));
  int raw = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid_, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return std::optional<ExitStatus>();
  pid_ = -1;
  if (got < 0) return std::unexpected(last_error());
  return std::optional<ExitStatus>(status_from(raw));
}

PumpEnd pump_output(ChildProcess& child, std::chrono::milliseconds tick,
                    const std::function<void(Stream, std::string_view)>& on_data,
                    const std::function<bool()>& on_tick) {
  using Steady = std::chrono::steady_clock;
  constexpr std::array<Stream, 2> kStreams = {Stream::out, Stream::err};
  std::vector<char> buffer(64 * 1024);
  auto next_tick = Steady::now();
  // Shape: tick when due, then wait for output or the next tick; stop when
  // both pipes are closed.
  while (child.fd(Stream::out) >= 0 || child.fd(Stream::err) >= 0) {
    auto now = Steady::now();
    if (now >= next_tick) {
      if (!on_tick()) return PumpEnd::stopped;
      next_tick = std::max(next_tick + tick, now);
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    std::array<Stream, 2> which{};
    for (Stream s : kStreams) {
      if (child.fd(s) < 0) continue;
      fds[count] = pollfd{child.fd(s), POLLIN, 0};
      which[count++] = s;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Steady::now());
    int ready = ::poll(fds.data(), count, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
    if (ready <= 0) continue;  // tick due, or interrupted by a signal
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        on_data(which[i], std::string_view(buffer.data(), static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        child.close(which[i]);  // end of stream, or a read error dropped silently
      }
    }
  }
  return PumpEnd::closed;
}

}  // namespace quillory::platform
