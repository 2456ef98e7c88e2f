/*
 * Locates the bundled command-line programs, runs each with its version argument and turns the
 * outcome into a health value and, where needed, a sentence for the user. require_sidecar is the
 * gate before a program is used: it looks the file up, accepts it at once if ProbeCache holds the
 * same file stamp, and otherwise calls probe_sidecar. That spawns the program, lets collect gather
 * output and exit status up to a deadline, and has health_of judge them. The cache is the state
 * shared between calls, guarded by its mutex.
 */
#include "sidecar/programs.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace quillory::sidecar {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "quillory_lib::sidecar::programs";
// A version line is short; keep a little more for programs that print a
// banner first, and drain the rest.
constexpr std::size_t kKeptOutputBytes = 64 * 1024;
constexpr std::chrono::milliseconds kProbeTick{20};

struct Row {
  std::string_view program;
  std::string_view version_arg;
};

// Indexed by the numeric value of Sidecar without a bounds check, so the rows must stay in the
// order of its enumerators.
constexpr std::array<Row, 5> kRows = {{
    {"yt-dlp", "--version"},
    {"ffmpeg", "-version"},
    {"ffprobe", "-version"},
    {"whisper-server", "--version"},
    {"llama-server", "--version"},
}};

const Row& row(Sidecar sidecar) { return kRows[static_cast<std::size_t>(sidecar)]; }

// A path that is absent or cannot be examined gives false instead of throwing. Symbolic links are
// followed, and the execute permission is not tested; a lack of it shows up when spawning.
bool is_program_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(fs::status(path, ec));
}

// The first line, decoded with invalid sequences as U+FFFD, trimmed.
std::string first_line(std::string_view bytes) {
  std::string text = util::unicode::replace_ill_formed(bytes);
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(util::unicode::trim(line));
}

// At most one of `status` and `wait_error` is set; health_of takes neither being set as a
// time-out.
struct ProbeRun {
  std::string out;
  std::string err;
  std::optional<platform::ExitStatus> status;  // none when the limit ran out
  std::optional<std::error_code> wait_error;
};

// Reads the child's output and waits for its exit until `deadline`; on
// time-out the whole group is killed and reaped.
ProbeRun collect(platform::ChildProcess& child, std::chrono::steady_clock::time_point deadline) {
  ProbeRun run;
  auto in_time = [&] { return std::chrono::steady_clock::now() < deadline; };
  auto end = platform::pump_output(
      child, kProbeTick,
      [&](platform::Stream stream, std::string_view bytes) {
        std::string& kept = stream == platform::Stream::out ? run.out : run.err;
        // Appends just what still fits: with 65,000 bytes kept, a piece of 4,096 adds 536 and
        // later ones add nothing. The excess is still read, so a talkative child does not block on
        // a full pipe.
        kept.append(bytes.substr(0, kKeptOutputBytes - std::min(kKeptOutputBytes, kept.size())));
      },
      in_time);
  // A child can close its output and keep running, so its exit is polled separately under the same
  // deadline. If the pump ended for another reason, the loop is skipped and the group is killed.
  while (end == platform::PumpEnd::closed) {
    auto done = child.try_wait();
    if (!done) {
      run.wait_error = done.error();
      return run;
    }
    if (*done) {
      run.status = **done;
      return run;
    }
    if (!in_time()) break;
    std::this_thread::sleep_for(kProbeTick);
  }
  // Waits only after a successful kill, since waiting for a child that is still running could
  // block past the limit.
  if (child.kill_group()) (void)child.wait();
  return run;
}

// A failed run counts only with a version on standard output: exit codes
// 126 and 127 are the shell's and the loader's "cannot execute" (a missing
// library prints its name on stderr), and a failure that wrote only to
// stderr is an error message, not a version.
SidecarHealth health_of(const ProbeRun& run) {
  // Tested before `status`, which is empty in this case too and would be mistaken for a time-out.
  if (run.wait_error) return HealthBroken{run.wait_error->message()};
  if (!run.status) return HealthBroken{std::string(kTookTooLong)};
  const platform::ExitStatus& status = *run.status;
  // Some programs print their version on stderr, so that is used when standard output is empty.
  if (status.success()) return HealthOk{first_line(run.out.empty() ? run.err : run.out)};
  // A child ended by a signal has no code and compares unequal to both. For code 127 the version
  // stays empty, and the result is "exited with exit code: 127".
  const bool cannot_execute = status.code == 126 || status.code == 127;
  std::string version = cannot_execute ? std::string() : first_line(run.out);
  if (!version.empty()) return HealthOk{std::move(version)};
  return HealthBroken{"exited with " + exit_status_text(status)};
}

void log_status(const SidecarStatus& status) {
  auto log = util::get_logger(kLogTarget);
  std::string where = status.path ? status.path->string() : std::string("nowhere");
  if (const auto* ok = std::get_if<HealthOk>(&status.health)) {
    log->info("{} at {}: version \"{}\"", program_name(status.sidecar), where, ok->version);
  } else if (auto message = sidecar_problem_message(status)) {
    log->warn("{} at {}: {}", program_name(status.sidecar), where, *message);
  }
}

}  // namespace

std::string_view program_name(Sidecar sidecar) { return row(sidecar).program; }
std::string_view version_argument(Sidecar sidecar) { return row(sidecar).version_arg; }

// The link in /proc names the running executable, whatever the working directory or the way it was
// started.
std::optional<fs::path> running_program_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

SidecarFolders folders_for(fs::path data_dir) {
  return SidecarFolders{std::move(data_dir), running_program_dir()};
}

// The first match wins, so a yt-dlp in the data folder's "bin" takes precedence over the bundled
// one. Each folder is tried in two layouts, for example "ffmpeg" and then "ffmpeg/ffmpeg"; a
// directory called "ffmpeg" fails the file test and leads on to the second. Without a program
// folder, just yt-dlp can be found.
std::optional<fs::path> find_sidecar(const SidecarFolders& folders, Sidecar sidecar) {
  std::vector<fs::path> dirs;
  if (sidecar == Sidecar::yt_dlp) dirs.push_back(folders.data_dir / "bin");
  if (folders.program_dir) {
    dirs.push_back(*folders.program_dir);
    dirs.push_back(*folders.program_dir / ".." / "Resources");
    dirs.push_back(*folders.program_dir / ".." / "Resources" / "binaries");
  }
  // On Linux the file name is the program name itself, without a suffix.
  const fs::path name(program_name(sidecar));
  for (const fs::path& dir : dirs) {
    for (fs::path candidate : {dir / name, dir / name / name}) {
      if (is_program_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

SidecarStatus probe_sidecar(const SidecarFolders& folders, Sidecar sidecar,
                            const ProbeOptions& options) {
  // Starts out as missing, which stands only if no path was found; each other outcome overwrites
  // it.
  SidecarStatus status{sidecar, find_sidecar(folders, sidecar), HealthMissing{}};
  if (status.path) {
    const std::array<std::string, 1> args = {std::string(version_argument(sidecar))};
    auto child = platform::ChildProcess::spawn(*status.path, args);
    if (!child) {
      status.health = HealthBlocked{spawn_error_reason(child.error())};
    } else {
      // The limit counts from after the spawn and covers both reading the output and waiting for
      // the exit.
      status.health = health_of(collect(*child, std::chrono::steady_clock::now() + options.limit));
    }
  }
  log_status(status);
  return status;
}

// Returns none exactly for HealthOk, which lets require_sidecar and log_status use it as the test
// for a problem.
std::optional<std::string> sidecar_problem_message(const SidecarStatus& status) {
  std::string_view name = program_name(status.sidecar);
  return std::visit(
      [&](const auto& health) -> std::optional<std::string> {
        using H = std::decay_t<decltype(health)>;
        if constexpr (std::is_same_v<H, HealthOk>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<H, HealthMissing>) {
          return fmt::format(
              "{} is missing from this installation. Reinstall Quillory to repair it.", name);
        } else if constexpr (std::is_same_v<H, HealthBlocked>) {
          return fmt::format("{} cannot run: {}", name, health.reason);
        } else if (health.reason == kTookTooLong) {
          // A time-out is stored as HealthBroken with this fixed reason, and gets advice to retry
          // rather than to reinstall.
          return fmt::format("{} {}. Your computer may be busy — please try again.", name,
                             health.reason);
        } else {
          return fmt::format("{} is not working ({}). Reinstall Quillory to repair it.", name,
                             health.reason);
        }
      },
      status.health);
}

std::string spawn_error_reason(std::error_code error) {
  // Can occur although find_sidecar has just seen the file: Linux gives the same error when the
  // loader or interpreter that a program names is absent.
  if (error == std::errc::no_such_file_or_directory) {
    return "the file could not be opened (wrong CPU architecture or damaged install)";
  }
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    return "the system denied permission to run it — antivirus software may be blocking it";
  }
  return error.message();
}

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.code) {
    // Negative codes are shown as their 32-bit pattern: -1 becomes "0xffffffff".
    if (*status.code < 0)
      return fmt::format("exit code: 0x{:x}", static_cast<uint32_t>(*status.code));
    return fmt::format("exit code: {}", *status.code);
  }
  int signal = status.signal.value_or(0);
  // The abbreviation comes without "SIG", so signal 9 reads "signal: 9 (SIGKILL)"; an unknown
  // number gives null and is printed bare.
  const char* abbrev = sigabbrev_np(signal);
  if (abbrev == nullptr) return fmt::format("signal: {}", signal);
  return fmt::format("signal: {} (SIG{})", signal, abbrev);
}

// Identifies a file's present content without reading it. The time is in nanoseconds, so 1 s and
// 500 ns become 1,000,000,500; device and inode also reveal a replacement of equal size and time.
std::optional<FileStamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{
      static_cast<std::uintmax_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_dev,
      st.st_ino};
}

bool ProbeCache::passed(const fs::path& path, const FileStamp& stamp) const {
  std::lock_guard lock(mu_);
  auto it = passed_.find(path);
  return it != passed_.end() && it->second == stamp;
}

void ProbeCache::remember(const fs::path& path, const FileStamp& stamp) {
  std::lock_guard lock(mu_);
  // Overwrites the stamp of an earlier file at the same path, so a replaced program has one
  // current entry.
  passed_.insert_or_assign(path, stamp);
}

// Only healthy probes are remembered, so a program that failed is run again at the next call, and
// a repaired one is accepted without a restart.
std::expected<fs::path, SidecarProblem> require_sidecar(ProbeCache& cache,
                                                        const SidecarFolders& folders,
                                                        Sidecar sidecar,
                                                        const ProbeOptions& options) {
  if (auto found = find_sidecar(folders, sidecar)) {
    if (auto stamp = file_stamp(*found); stamp && cache.passed(*found, *stamp)) return *found;
  }
  SidecarStatus status = probe_sidecar(folders, sidecar, options);
  if (auto message = sidecar_problem_message(status)) {
    // Null for a missing or blocked program, so the flag in SidecarProblem is true for a time-out
    // alone.
    const auto* broken = std::get_if<HealthBroken>(&status.health);
    return std::unexpected(
        SidecarProblem{std::move(*message), broken != nullptr && broken->reason == kTookTooLong});
  }
  // A healthy status always names the file it ran.
  if (auto stamp = file_stamp(*status.path)) cache.remember(*status.path, *stamp);
  return *status.path;
}

}  // namespace quillory::sidecar
