/*
 * Keeps a running maximum: after 0.9, a report of 0.5 goes out as 0.9 with its own message.
 */
#include "pipeline/write/stage_progress.hpp"

#include <algorithm>
#include <utility>

namespace quillory::pipeline {

void StageProgress::report(double fraction, std::optional<std::string> message) {
  last_ = std::max(last_, fraction);
  jobs::report_progress(context_, last_, std::move(message));
}

}  // namespace quillory::pipeline
