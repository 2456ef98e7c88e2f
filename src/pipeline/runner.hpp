// The stage dispatcher: the job worker's StageRunner for the real program.
//
// run_stage picks the body of the context's stage and returns its outcome
// unchanged; it reads no file, writes nothing, reports no progress and does
// not look at the stop request itself (the bodies do all of that). The
// write stage runs the fast article for a job of depth `fast` and the
// section-by-section article otherwise.
//
// Keeps no state between calls; runs on the worker's thread. The services
// are borrowed and outlive the runner.
#pragma once

#include <expected>

#include "jobs/stage.hpp"
#include "jobs/stage_error.hpp"
#include "pipeline/services.hpp"

namespace quillory::pipeline {

class PipelineRunner final : public jobs::StageRunner {
 public:
  explicit PipelineRunner(const PipelineServices& services) : services_(services) {}

  std::expected<void, jobs::StageError> run_stage(jobs::StageContext& context) override;

 private:
  const PipelineServices& services_;
};

}  // namespace quillory::pipeline
