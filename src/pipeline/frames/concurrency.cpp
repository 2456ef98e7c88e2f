/*
 * Chooses between one and four vision requests at a time: local mode decides before the routing is
 * read, and a job without a route for the step gets one.
 */
#include "pipeline/frames/concurrency.hpp"

#include <string>

#include "ai/router.hpp"

namespace quillory::pipeline {

size_t vision_concurrency(const records::Job& job) {
  if (job.options.ai_mode == records::AiMode::local) return 1;
  auto route = job.routing.find(std::string(ai::route_step_name(ai::RouteStep::describe_frames)));
  return route != job.routing.end() && route->second == "cloud" ? 4 : 1;
}

}  // namespace quillory::pipeline
