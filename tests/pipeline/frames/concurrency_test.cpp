// How many vision requests of a job run at once.
#include "pipeline/frames/concurrency.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillory::pipeline {
namespace {

// Four at once needs both a mode other than local and the frame task routed to "cloud". A named
// server, or no route at all, gets one request at a time.
TEST(VisionConcurrency, FourOnlyForTheCloudRouteOutsideLocalMode) {
  struct Case {
    records::AiMode mode;
    records::Routing routing;
    size_t want;
  };
  for (const Case& c : std::to_array<Case>({
           {records::AiMode::cloud, {{"describe_frames", "cloud"}}, 4},
           {records::AiMode::hybrid, {{"describe_frames", "cloud"}}, 4},
           {records::AiMode::local, {{"describe_frames", "cloud"}}, 1},
           {records::AiMode::cloud, {{"describe_frames", "srv"}}, 1},
           {records::AiMode::cloud, {}, 1},
       })) {
    records::Job job;
    job.options.ai_mode = c.mode;
    job.routing = c.routing;
    EXPECT_EQ(vision_concurrency(job), c.want);
  }
}

// A result waiting to be handled counts against the limit, so a refusal
// handled slowly still keeps every further call from starting.
TEST(RunInFlight, NothingStartsAfterTheResultThatStopsIt) {
  for (size_t limit : {1u, 2u, 4u}) {
    SCOPED_TRACE(limit);
    // Atomic because the calls run side by side. The plain vector next to it relies on results
    // being handled one at a time.
    std::atomic<size_t> calls{0};
    std::vector<size_t> handled;
    run_in_flight<size_t>(
        10, limit,
        [&](size_t i, const util::CancelToken&) {
          ++calls;
          return i;
        },
        [&](size_t i, size_t) {
          handled.push_back(i);
          // Holds the handler long enough for further calls to start if the limit did not count
          // this waiting result. Returning false then ends the run, so of the 10 items at most
          // limit were ever begun.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        });
    EXPECT_EQ(handled.size(), 1u);
    EXPECT_LE(calls.load(), limit);
  }
}

TEST(RunInFlight, EveryResultIsHandledOnce) {
  // One counter per item: a lost result would leave a 0 and a repeated one a 2, whatever order the
  // four parallel calls finish in.
  std::vector<int> seen(20, 0);
  run_in_flight<size_t>(
      seen.size(), 4, [](size_t i, const util::CancelToken&) { return i; },
      [&](size_t i, size_t result) {
        EXPECT_EQ(i, result);
        ++seen[i];
        return true;
      });
  EXPECT_EQ(seen, std::vector<int>(20, 1));
}

}  // namespace
}  // namespace quillory::pipeline
