/*
 * Maps the sidecar check onto a stage result: the path moves through, and the problem's transient
 * flag alone decides between a retryable and a permanent error with the same message.
 */
#include "pipeline/stage_tools.hpp"

namespace quillory::pipeline {

std::expected<std::filesystem::path, jobs::StageError> tool_command(const StageTools& tools,
                                                                    sidecar::Sidecar sidecar) {
  auto path = sidecar::require_sidecar(tools.probes, tools.folders, sidecar);
  if (path) return std::move(*path);
  const sidecar::SidecarProblem& problem = path.error();
  return std::unexpected(problem.transient ? jobs::StageError::retryable(problem.message)
                                           : jobs::StageError::permanent(problem.message));
}

}  // namespace quillory::pipeline
