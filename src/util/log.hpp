// Logging: one spdlog logger per target, a fixed filter, and the outputs.
//
// A target is a module path such as "quillory_lib::pipeline::write". The
// filter is fixed at "quillory_lib=info": targets "quillory_lib" and
// "quillory_lib::..." log at info and above, every other target logs
// nothing; the environment does not change it. Every logger writes into one
// shared fan-out kept in the spdlog registry, so outputs attached later
// (LogToStdout, LogToFile, LogCapture) receive the lines of loggers made
// earlier.
// Everything here is safe from any thread. Never drop our loggers from the
// spdlog registry or change their levels from outside this module.
#pragma once

#include <spdlog/logger.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util {

inline constexpr std::string_view kLogFilter = "quillory_lib=info";

// The logger of `target`, created on first use with the filter's level and
// shared by every later caller. Cheap enough to call per use; modules may
// also keep the pointer.
std::shared_ptr<spdlog::logger> get_logger(std::string_view target);

// Flushes every output; for the exit path, which ends without destructors.
void flush_logs();

// Whether standard output lines colour their level with terminal codes.
enum class LogColour { on, off };

// off when the environment variable NO_COLOR is set to a non-empty value,
// else on (also when the output is no terminal). Read once, at start.
LogColour log_colour_from_environment();

// While alive, writes every line that passes the filter to standard output
// as "<UTC time> <level> <target>: <message>", the level in colour when
// asked (by default as the environment says). The program keeps one for its
// whole run.
class LogToStdout {
 public:
  explicit LogToStdout(LogColour colour = log_colour_from_environment());
  ~LogToStdout();
  LogToStdout(const LogToStdout&) = delete;
  LogToStdout& operator=(const LogToStdout&) = delete;

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

// How much of the program's log the data folder keeps: the current file up
// to this size, then the older ones.
inline constexpr size_t kLogFileBytes = size_t{5} << 20;
inline constexpr size_t kOlderLogFiles = 3;

// While alive, also writes every line that passes the filter to `file` (its
// folder made when missing) as LogToStdout does, without colour, each line
// flushed as it is written. Past `max_bytes` the file becomes
// "<stem>.1<ext>", the older ones move up a number, and `older` of them are
// kept. A file that cannot be opened leaves this output out, with a warning
// on the other outputs; the program runs on.
class LogToFile {
 public:
  explicit LogToFile(const std::filesystem::path& file, size_t max_bytes = kLogFileBytes,
                     size_t older = kOlderLogFiles);
  ~LogToFile();
  LogToFile(const LogToFile&) = delete;
  LogToFile& operator=(const LogToFile&) = delete;

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;  // none when the file could not be opened
};

struct LogLine {
  std::string target;
  spdlog::level::level_enum level;
  std::string message;  // the formatted message alone, without time or level

  bool operator==(const LogLine&) const = default;
};

// For tests: while alive, collects every line that passes the filter, from
// any thread. Several captures may be alive at once; each sees every line.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far, oldest first.
  std::vector<LogLine> lines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace quillory::util
