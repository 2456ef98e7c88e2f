// A scripted ProcessRunner for tests of code that runs programs.
//
// Each run records its request and takes the next scripted reply: the
// standard-output lines, then the standard-error lines, go to the callback
// in that order, and the result is shaped as the real runner shapes it (the
// last 20 stderr lines, stdout kept only when capture was asked for). A
// reply may end with an error instead. A stop already requested when a run
// begins gives interrupted; no reply left gives a start failure. One thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/common/proc.hpp"

namespace quillory::testing {

class FakeProcessRunner final : public pipeline::ProcessRunner {
 public:
  struct Reply {
    std::vector<std::string> stdout_lines;
    std::vector<std::string> stderr_lines;
    std::optional<int32_t> code = 0;        // none: ended by a signal
    std::optional<jobs::StageError> error;  // returned after the lines when set
  };

  std::vector<pipeline::ProcessRequest> ran;  // every request, in order
  std::deque<Reply> replies;                  // taken front first

  std::expected<pipeline::ProcessOutput, jobs::StageError> run(
      const pipeline::ProcessRequest& request, const pipeline::LineCallback& on_line,
      const util::CancelToken& stop) override {
    ran.push_back(request);
    if (replies.empty()) {
      return std::unexpected(jobs::StageError::permanent(
          "could not start " + pipeline::program_display_name(request.program) +
          ": no scripted reply"));
    }
    Reply reply = std::move(replies.front());
    replies.pop_front();
    if (stop.cancelled()) return std::unexpected(jobs::StageError::interrupted());

    pipeline::ProcessOutput output;
    for (const std::string& line : reply.stdout_lines) {
      if (on_line) on_line(line);
      if (request.capture == pipeline::CaptureStdout::yes) output.stdout_text += line + "\n";
    }
    for (const std::string& line : reply.stderr_lines) {
      if (on_line) on_line(line);
    }
    if (reply.error) return std::unexpected(*reply.error);
    output.stderr_tail = pipeline::join_stderr_tail(reply.stderr_lines);
    output.code = reply.code;
    output.success = reply.code == 0;
    return output;
  }
};

}  // namespace quillory::testing
