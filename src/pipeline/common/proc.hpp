// The process runner: how stages run ffmpeg, ffprobe and yt-dlp.
//
// run_process starts one program (argv only, never a shell; see
// platform/process.hpp for how it is started), hands every line of its
// standard output and standard error to the caller's callback while it
// runs, keeps the last 20 lines of standard error for the stage's message,
// and ends the program's whole process group when the stop token fires. It
// looks at the token at once and then every 200 ms, while output flows or
// not; once both streams have closed it only waits for the exit. Deciding
// what a non-zero exit code means is left to the stage.
//
// Lines: a line ends at a line feed; the line feed and one carriage return
// before it are removed; text after the last line feed counts as a last
// line. Each line is decoded as UTF-8 with every ill-formed sequence (a
// maximal ill-formed subsequence) replaced by U+FFFD, so a line of raw
// Latin-1 metadata never hides the lines after it. Memory stays bounded: a
// line of standard error, or of standard output that is not captured, keeps
// only its first kMaxLineBytes before decoding (cut at a character
// boundary; the rest up to the line feed is dropped); captured standard
// output keeps every line whole.
//
// The callback runs on the calling thread, one line at a time, first for
// each line in the order read. ProcessRunner is the seam stages use; tests
// of stages script a fake (tests/pipeline/fake_process_runner.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "util/cancel.hpp"

namespace quillory::pipeline {

inline constexpr std::size_t kStderrTailLines = 20;
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

enum class CaptureStdout { no, yes };

struct ProcessRequest {
  std::filesystem::path program;              // the program file, as the lookup found it
  std::vector<std::string> args;              // passed one argument each, in order
  CaptureStdout capture = CaptureStdout::no;  // keep standard output in the result
  std::vector<std::string> environment;       // "NAME=value" entries put in the caller's
};

struct ProcessOutput {
  std::string stderr_tail;  // last (at most 20) stderr lines joined by "\n", none after the last
  std::string stdout_text;  // every stdout line plus "\n" when captured, else empty
  std::optional<int32_t> code;  // the exit code; none when a signal ended the program
  bool success = false;         // the exit code is 0
  bool operator==(const ProcessOutput&) const = default;
};

// Called with each line, without its line ending.
using LineCallback = std::function<void(std::string_view line)>;

// Runs `request` to its end. Errors:
// - permanent "could not start {name}: {reason}" when the program cannot be
//   started, {name} being the program path's file name ("program" when it
//   has none or it is not valid UTF-8) and {reason} the system's text;
// - interrupted when `stop` fired while the program's output was open (the
//   whole group is killed and, unless the kill failed, reaped first);
// - retryable with the system's text when waiting for the exit fails.
// A non-zero exit is no error: success is false. `on_line` may be empty.
std::expected<ProcessOutput, jobs::StageError> run_process(const ProcessRequest& request,
                                                           const LineCallback& on_line,
                                                           const util::CancelToken& stop);

// The file name run_process puts in its start failure.
std::string program_display_name(const std::filesystem::path& program);

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // The contract of run_process.
  virtual std::expected<ProcessOutput, jobs::StageError> run(const ProcessRequest& request,
                                                             const LineCallback& on_line,
                                                             const util::CancelToken& stop) = 0;
};

// Runs real programs through run_process. Stateless; any thread.
class SystemProcessRunner final : public ProcessRunner {
 public:
  std::expected<ProcessOutput, jobs::StageError> run(const ProcessRequest& request,
                                                     const LineCallback& on_line,
                                                     const util::CancelToken& stop) override {
    return run_process(request, on_line, stop);
  }
};

// A program that ended with an error speaks to the log only: the user is
// told one sentence by the caller. Writes "{program} failed ({status}):
// {stderr tail}" at warning level to `log_target`, the tail's lines joined
// with " | " so that the log line is one line.
void log_program_failure(std::string_view log_target, const std::filesystem::path& program,
                         const ProcessOutput& output);

// The stderr tail of `lines`: the last kStderrTailLines joined by "\n".
// Shared with fakes so that they shape their output as the real runner does.
std::string join_stderr_tail(const std::vector<std::string>& lines);

}  // namespace quillory::pipeline
