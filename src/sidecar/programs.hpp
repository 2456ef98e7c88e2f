// The external programs Quillory ships beside itself: where each is looked
// for, how it is tried out before use, and the sentence the user reads when
// one cannot be used.
//
// Lookup (find_sidecar) only reads the file system. The folders, in order:
// for yt-dlp only, "bin" in the data folder; then the running program's
// folder, that folder's "../Resources" and "../Resources/binaries". In each
// folder the program's file name is tried, then a subfolder named after the
// program holding that file name; the first regular file (links followed)
// wins. A folder of that name is no program.
//
// A probe (probe_sidecar) runs the program once with its version argument
// (argv only, no shell, through platform::ChildProcess) and waits at most
// ProbeOptions::limit for its exit and all its output; a probe that runs out
// of time kills the program's whole group. A program is healthy when it
// exits with 0, or with another code and a version line on standard output;
// exit codes 126 and 127 (it could not be executed, as when a library is
// missing) and a failure that printed only on standard error are broken.
// require_sidecar is what every
// user of a program calls before running it: it probes only when the file
// has no entry in the ProbeCache for its current version (size,
// modification time, device and inode), and remembers successes only.
// Probes block the calling thread; any thread may probe, also the same
// program at once. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "util/json_codec.hpp"

namespace quillory::platform {
struct ExitStatus;
}

namespace quillory::sidecar {

enum class Sidecar { yt_dlp, ffmpeg, ffprobe, whisper_server, llama_server };

inline constexpr std::array<Sidecar, 5> kAllSidecars = {Sidecar::yt_dlp, Sidecar::ffmpeg,
                                                        Sidecar::ffprobe, Sidecar::whisper_server,
                                                        Sidecar::llama_server};

// "yt-dlp", "ffmpeg", "whisper-server", ...: the file name and the name users read.
std::string_view program_name(Sidecar sidecar);
// "-version" for ffmpeg and ffprobe, "--version" for the others.
std::string_view version_argument(Sidecar sidecar);

// Where programs are looked for.
struct SidecarFolders {
  std::filesystem::path data_dir;  // the per-user data folder
  std::optional<std::filesystem::path>
      program_dir;  // the running program's folder; none if unknown
};

// The folder of the running program (from /proc/self/exe); none when it
// cannot be read.
std::optional<std::filesystem::path> running_program_dir();
// `data_dir` with the running program's folder.
SidecarFolders folders_for(std::filesystem::path data_dir);

// The outcome of a probe.
struct HealthOk {
  std::string version;  // the first line the program printed, trimmed; may be empty
  bool operator==(const HealthOk&) const = default;
};
struct HealthMissing {
  bool operator==(const HealthMissing&) const = default;
};
struct HealthBlocked {  // present, but the system refused to run it
  std::string reason;
  bool operator==(const HealthBlocked&) const = default;
};
struct HealthBroken {  // runs, but failed or did not finish in time
  std::string reason;
  bool operator==(const HealthBroken&) const = default;
};
using SidecarHealth = std::variant<HealthOk, HealthMissing, HealthBlocked, HealthBroken>;

inline constexpr std::string_view kTookTooLong = "took too long to start";

struct SidecarStatus {
  Sidecar sidecar = Sidecar::yt_dlp;
  std::optional<std::filesystem::path> path;  // the file found; none when missing
  SidecarHealth health;
  bool operator==(const SidecarStatus&) const = default;
};

// What require_sidecar returns when a program cannot be used.
struct SidecarProblem {
  std::string message;     // the sentence of sidecar_problem_message
  bool transient = false;  // found but did not answer in time: a later try may work
  bool operator==(const SidecarProblem&) const = default;
};

struct ProbeOptions {
  std::chrono::milliseconds limit{30'000};  // wait for the exit and all output, from the start
};

// The program file of `sidecar`, or none. Touches nothing.
std::optional<std::filesystem::path> find_sidecar(const SidecarFolders& folders, Sidecar sidecar);

// Looks the program up and runs its version probe. Blocks for at most about
// options.limit.
SidecarStatus probe_sidecar(const SidecarFolders& folders, Sidecar sidecar,
                            const ProbeOptions& options = {});

// None for a healthy program, else the one sentence the user reads.
std::optional<std::string> sidecar_problem_message(const SidecarStatus& status);

// The reason of a blocked outcome from the error of a failed start.
std::string spawn_error_reason(std::error_code error);

// "exit code: 1"; a code with its highest bit set in hexadecimal
// ("exit code: 0xc0000005"); a program ended by a signal "signal: 9 (SIGKILL)".
std::string exit_status_text(const platform::ExitStatus& status);

// The version of a program file that passed its probe.
struct FileStamp {
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of `path` (links followed); none when it cannot be read.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Program files that passed their probe, by path. Entries are added or
// replaced, never removed. Safe from any thread; the lock is held for one
// lookup or one store, never across a probe. The application keeps one for
// its whole run and shares it by reference.
class ProbeCache {
 public:
  bool passed(const std::filesystem::path& path, const FileStamp& stamp) const;
  void remember(const std::filesystem::path& path, const FileStamp& stamp);

 private:
  mutable std::mutex mu_;  // guards the member below
  std::map<std::filesystem::path, FileStamp> passed_;
};

// The program's path when it can be used, probing it unless `cache` holds
// its current version. A failure carries the user sentence and is never
// remembered, so the next call probes again.
std::expected<std::filesystem::path, SidecarProblem> require_sidecar(
    ProbeCache& cache, const SidecarFolders& folders, Sidecar sidecar,
    const ProbeOptions& options = {});

}  // namespace quillory::sidecar

// ---- JSON forms (the environment report carries them to the front end) ----

namespace quillory::util::json {

template <>
struct EnumNames<sidecar::Sidecar> {
  static constexpr std::string_view name = "Sidecar";
  static constexpr auto where = std::source_location::current();
  static constexpr std::array<std::string_view, 5> names = {"yt_dlp", "ffmpeg", "ffprobe",
                                                            "whisper_server", "llama_server"};
};

template <>
struct Record<sidecar::HealthOk> {
  static constexpr std::string_view name = "HealthOk";
  static constexpr auto fields = std::tuple{field("version", &sidecar::HealthOk::version)};
};
template <>
struct Record<sidecar::HealthMissing> {
  static constexpr std::string_view name = "HealthMissing";
  static constexpr auto fields = std::tuple{};
};
template <>
struct Record<sidecar::HealthBlocked> {
  static constexpr std::string_view name = "HealthBlocked";
  static constexpr auto fields = std::tuple{field("reason", &sidecar::HealthBlocked::reason)};
};
template <>
struct Record<sidecar::HealthBroken> {
  static constexpr std::string_view name = "HealthBroken";
  static constexpr auto fields = std::tuple{field("reason", &sidecar::HealthBroken::reason)};
};
// {"state":"ok","version":…}, {"state":"missing"}, {"state":"blocked","reason":…}, …
template <>
struct TaggedUnion<sidecar::SidecarHealth> {
  static constexpr std::array<std::string_view, 4> docs = {
      "", "",
      " Present but the OS refused to run it (Gatekeeper quarantine, antivirus, missing execute "
      "bit…).",
      " Runs but exits with an error."};
  static constexpr auto where = std::source_location::current();
  static constexpr std::string_view name = "SidecarHealth";
  static constexpr std::string_view tag = "state";
  static constexpr std::array<std::string_view, 4> names = {"ok", "missing", "blocked", "broken"};
};

// A file path as its text, or null.
struct OptionalPathText {
  using value_type = std::optional<std::filesystem::path>;
  static Read<value_type> read(const JsonNode& node, const ReadContext& ctx) {
    auto text = Codec<std::optional<std::string>>::read(node, ctx);
    if (!text) return std::unexpected(text.error());
    if (!*text) return value_type();
    return value_type(std::filesystem::path(**text));
  }
  static void write(JsonWriter& w, const value_type& path) {
    if (path) {
      w.string(path->string());
    } else {
      w.null();
    }
  }
  static std::string expecting() { return "a string"; }
};

template <>
struct Record<sidecar::SidecarStatus> {
  static constexpr auto where = std::source_location::current();
  using T = sidecar::SidecarStatus;
  static constexpr std::string_view name = "SidecarStatus";
  static constexpr auto fields =
      std::tuple{field("sidecar", &T::sidecar), field_with<OptionalPathText>("path", &T::path),
                 field("health", &T::health)};
};

}  // namespace quillory::util::json
