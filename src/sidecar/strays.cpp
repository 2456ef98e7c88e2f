/*
 * Keeps one small text file per server program that ties a pid to the kernel's start time for it,
 * and uses that pair to kill a server that outlived its run. Writing takes the start time from
 * /proc and stores both numbers. Ending reads them back, deletes the file, and sends SIGKILL only
 * if the live process has the same start time and the same executable. The pid must therefore be
 * recorded while the server is still running.
 */
#include "sidecar/strays.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "util/fsio.hpp"
#include "util/parse_number.hpp"

namespace quillory::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Recorded {
  pid_t pid;
  std::uint64_t start_time;
};

std::optional<Recorded> read_pid_file(const fs::path& file) {
  auto text = util::read_file_bytes(file);
  if (!text) return std::nullopt;
  std::string_view v = *text;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  auto space = v.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = util::parse_u64(v.substr(0, space));
  auto start = util::parse_u64(v.substr(space + 1));
  // Pids below 2 are refused because the number is later negated for kill: -1 would address every
  // process the caller may signal. The upper bound keeps the cast to pid_t from changing the
  // value.
  if (!pid || !start || *pid < 2 || *pid > static_cast<std::uint64_t>(INT32_MAX))
    return std::nullopt;
  return Recorded{static_cast<pid_t>(*pid), *start};
}

// The executable a process runs, as the kernel names it.
std::optional<fs::path> executable_of(pid_t pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  return exe;
}

bool runs_program(pid_t pid, const fs::path& program) {
  auto exe = executable_of(pid);
  std::error_code ec;
  // The kernel's link is a fully resolved path, so the given path is resolved too; one with a
  // symlink in it would otherwise never compare equal.
  fs::path ours = fs::canonical(program, ec);
  return exe && !ec && *exe == ours;
}

}  // namespace

fs::path server_pid_file(const fs::path& data_dir, std::string_view program_name) {
  return data_dir / "servers" / fmt::format("{}.pid", program_name);
}

std::expected<void, std::string> write_server_pid_file(const fs::path& file, pid_t pid) {
  auto start = process_start_time(pid);
  if (!start) return std::unexpected(fmt::format("process {} is not running", pid));
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto written = util::write_file_atomic(file, fmt::format("{} {}\n", pid, *start));
  if (!written) return std::unexpected(written.error().message());
  return {};
}

void remove_server_pid_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  auto stat = util::read_file_bytes(fmt::format("/proc/{}/stat", pid));
  if (!stat) return std::nullopt;
  // "pid (comm) state ppid …": comm may hold spaces and parentheses, so
  // fields are counted from the last ')'. Start time is field 22.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  // Pid and comm lie before `rest`, so the first value read becomes field 3, the state: in "71 (a
  // b) S 1 …" the S is field 3 and the 1 is field 4.
  int field = 2;
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    std::size_t end = rest.find(' ', at);
    if (end == std::string_view::npos) end = rest.size();
    ++field;
    std::string_view value = rest.substr(at, end - at);
    if (field == 3 && (value == "Z" || value == "X")) return std::nullopt;
    if (field == 22) return util::parse_u64(value);
    at = end;
  }
  return std::nullopt;
}

bool end_recorded_server(const fs::path& file, const fs::path& program) {
  std::optional<Recorded> recorded = read_pid_file(file);
  remove_server_pid_file(file);
  // A process that is gone gives no start time, and an empty optional never equals the recorded
  // number, so that case ends here as well.
  if (!recorded || process_start_time(recorded->pid) != recorded->start_time ||
      !runs_program(recorded->pid, program)) {
    return false;
  }
  // A negative pid addresses a whole group, which fits only when the process leads the group of
  // that number.
  if (::getpgid(recorded->pid) == recorded->pid) {
    ::kill(-recorded->pid, SIGKILL);
  } else {
    ::kill(recorded->pid, SIGKILL);
  }
  // Not our child, so there is nothing to wait on: watch it go.
  for (int i = 0; i < 200 && process_start_time(recorded->pid) == recorded->start_time; ++i)
    std::this_thread::sleep_for(10ms);
  return true;
}

}  // namespace quillory::sidecar
