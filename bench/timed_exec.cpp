// The stand-in the end-to-end benchmark puts in its program folder under
// the names ffmpeg, ffprobe and yt-dlp: it runs the system's program of the
// name it was started under, by its absolute path and with the same
// arguments (argv only, no shell), hands it standard input, output and
// error, and returns its exit status (128 + the signal when one ended it).
// When QUILLORY_BENCH_EXEC_RECORD names a file, it appends
// "<name> <start ns> <end ns> <peak KiB> <role>" on the steady clock
// (CLOCK_MONOTONIC, shared by every process) to it with one write, so
// wrappers running at once never mix their lines. The peak is the program's
// largest resident size (ru_maxrss); the role is what an ffmpeg run does:
// "stills" (single pictures, "-frames:v"), "scenes" (a "showinfo" filter),
// "audio" ("-vn"), else "-". Stop signals it receives go on to the
// program.
//
// Any other name is refused with status 127: nothing but the three fixed
// programs ever runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

constexpr std::array<std::pair<std::string_view, const char*>, 3> kPrograms = {{
    {"ffmpeg", "/usr/bin/ffmpeg"},
    {"ffprobe", "/usr/bin/ffprobe"},
    {"yt-dlp", "/usr/bin/yt-dlp"},
}};
constexpr std::array<int, 4> kForwarded = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

std::optional<const char*> system_program(std::string_view name) {
  const auto it =
      std::ranges::find(kPrograms, name, &std::pair<std::string_view, const char*>::first);
  if (it == kPrograms.end()) return std::nullopt;
  return it->second;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What the arguments make the run do, as the record names it.
std::string_view role_of(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-frames:v") return "stills";
    if (arg.find("showinfo") != std::string_view::npos) return "scenes";
    if (arg == "-vn") return "audio";
  }
  return "-";
}

void append_record(std::string_view name, int64_t start, int64_t end, long peak_kib,
                   std::string_view role) {
  const char* path = std::getenv("QUILLORY_BENCH_EXEC_RECORD");
  if (path == nullptr || *path == '\0') return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::string(name) + " " + std::to_string(start) + " " +
                           std::to_string(end) + " " + std::to_string(peak_kib) + " " +
                           std::string(role) + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// Waits for the child, passing the stop signals on; its exit status, and
// its peak resident size in `peak_kib`.
int wait_for(pid_t child, const sigset_t& waited, long& peak_kib) {
  for (;;) {
    int status = 0;
    struct rusage usage {};
    const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) peak_kib = usage.ru_maxrss;
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR) return 127;
    const int signal = ::sigwaitinfo(&waited, nullptr);
    if (signal > 0 && signal != SIGCHLD) ::kill(child, signal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 1) return 127;
  const std::string_view invoked = argv[0];
  const auto slash = invoked.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? invoked : invoked.substr(slash + 1);
  const auto program = system_program(name);
  if (!program) {
    std::fprintf(stderr, "timed exec: %.*s is not one of ffmpeg, ffprobe, yt-dlp\n",
                 static_cast<int>(name.size()), name.data());
    return 127;
  }

  // Blocked before the start, so that no signal is missed; the child gets
  // the mask and the dispositions it would have had without the wrapper.
  sigset_t waited, original;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int s : kForwarded) sigaddset(&waited, s);
  ::sigprocmask(SIG_BLOCK, &waited, &original);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &original);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  const int64_t start = now_ns();
  std::string path(*program);
  argv[0] = path.data();
  pid_t child = 0;
  const int err = ::posix_spawn(&child, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "timed exec: cannot start %s: %s\n", path.c_str(), std::strerror(err));
    return 127;
  }
  long peak_kib = 0;
  const int code = wait_for(child, waited, peak_kib);
  append_record(name, start, now_ns(), peak_kib, role_of(argc, argv));
  return code;
}
