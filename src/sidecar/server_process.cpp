#include "sidecar/server_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

extern char** environ;

namespace quillory::sidecar {
namespace {

platform::ExitStatus exit_of(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {};
}

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
  posix_spawnattr_t attr;
  Attributes() { posix_spawnattr_init(&attr); }
  ~Attributes() { posix_spawnattr_destroy(&attr); }
};

}  // namespace

std::expected<ServerProcess, std::error_code> ServerProcess::start(
    const std::filesystem::path& program, std::span<const std::string> args, int output_fd) {
  FileActions files;
  posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, output_fd, 1);
  posix_spawn_file_actions_adddup2(&files.actions, output_fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);
  std::string folder = program.parent_path().string();
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&files.actions, folder.c_str());

  Attributes attributes;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attributes.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes.attr, 0);
  posix_spawnattr_setsigmask(&attributes.attr, &none);
  posix_spawnattr_setsigdefault(&attributes.attr, &all);

  std::vector<std::string> argv_text(args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int failed =
      posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attr, argv.data(), environ);
  if (failed != 0) return std::unexpected(std::error_code(failed, std::generic_category()));
  return ServerProcess(pid);
}

ServerProcess::ServerProcess(ServerProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_(std::move(other.exit_)) {}

ServerProcess& ServerProcess::operator=(ServerProcess&& other) noexcept {
  if (this != &other) {
    kill_and_wait();
    pid_ = std::exchange(other.pid_, -1);
    exit_ = std::move(other.exit_);
  }
  return *this;
}

ServerProcess::~ServerProcess() { kill_and_wait(); }

std::expected<std::optional<platform::ExitStatus>, std::error_code> ServerProcess::try_wait() {
  if (pid_ < 0) return exit_;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == 0) return std::optional<platform::ExitStatus>();
  if (got < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  pid_ = -1;
  exit_ = exit_of(status);
  return exit_;
}

void ServerProcess::kill_and_wait() {
  if (pid_ < 0) return;
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  exit_ = exit_of(status);
}

}  // namespace quillory::sidecar
