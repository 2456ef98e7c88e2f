// The progress reports of one run of the thorough write stage. Every report
// of the stage goes through one StageProgress, which never reports less than
// it reported before: the writing loop's last fraction, n / (n + 1), lies
// above the first review fraction once there are eight sections or more,
// and a bar that goes back would tell the user that work was lost.
// Belongs to the run; the stage's thread only.
#pragma once

#include <optional>
#include <string>

#include "jobs/stage.hpp"

namespace quillory::pipeline {

class StageProgress {
 public:
  explicit StageProgress(jobs::StageContext& context) : context_(context) {}

  // Reports the larger of `fraction` and the last fraction reported, with
  // the message (none: a report without one).
  void report(double fraction, std::optional<std::string> message = std::nullopt);

 private:
  jobs::StageContext& context_;
  double last_ = 0.0;
};

}  // namespace quillory::pipeline
