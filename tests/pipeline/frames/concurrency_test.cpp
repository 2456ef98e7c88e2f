// How many vision requests of a job run at once.
#include "pipeline/frames/concurrency.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quillory::pipeline {
namespace {

TEST(VisionConcurrency, FourOnlyForTheCloudRouteOutsideLocalMode) {
  struct Case {
    jobs::AiMode mode;
    jobs::Routing routing;
    size_t want;
  };
  for (const Case& c : std::to_array<Case>({
           {jobs::AiMode::cloud, {{"describe_frames", "cloud"}}, 4},
           {jobs::AiMode::hybrid, {{"describe_frames", "cloud"}}, 4},
           {jobs::AiMode::local, {{"describe_frames", "cloud"}}, 1},
           {jobs::AiMode::cloud, {{"describe_frames", "srv"}}, 1},
           {jobs::AiMode::cloud, {}, 1},
       })) {
    jobs::Job job;
    job.options.ai_mode = c.mode;
    job.routing = c.routing;
    EXPECT_EQ(vision_concurrency(job), c.want);
  }
}

}  // namespace
}  // namespace quillory::pipeline
