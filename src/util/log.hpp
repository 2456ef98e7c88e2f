// Logging: one spdlog logger per target, a fixed filter, and the outputs.
//
// A target is a module path such as "quillory_lib::pipeline::write". The
// filter is fixed at "quillory_lib=info": targets "quillory_lib" and
// "quillory_lib::..." log at info and above, every other target logs
// nothing; the environment does not change it. Every logger writes into one
// shared fan-out kept in the spdlog registry, so outputs attached later
// (LogToStdout, LogCapture) receive the lines of loggers made earlier.
// Everything here is safe from any thread. Never drop our loggers from the
// spdlog registry or change their levels from outside this module.
#pragma once

#include <spdlog/logger.h>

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
