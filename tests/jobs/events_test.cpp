/*
 * Compares event_json's output with exact strings, so key order, nulls and number format are all
 * part of what is checked. A second test covers the recording sink, which stores the events it
 * receives and hands them back by type.
 */
#include "jobs/events.hpp"

#include <gtest/gtest.h>

#include "support/recording_event_sink.hpp"

namespace quillory::jobs {

using records::JobStatus;
using records::Stage;

namespace {

using quillory::testing::RecordingEventSink;

TEST(JobEvents, PayloadsKeepKeyOrderAndWriteNulls) {
  // An absent message is written as null; the key is not dropped.
  EXPECT_EQ(event_json(JobProgress{"j1", Stage::frame_understanding, 0.5, std::nullopt}),
            R"({"job_id":"j1","stage":"frame_understanding","progress":0.5,"message":null})");
  EXPECT_EQ(event_json(JobStageChanged{"j1", std::nullopt}), R"({"job_id":"j1","stage":null})");
  EXPECT_EQ(event_json(JobStatusChanged{"j1", JobStatus::queued, std::nullopt}),
            R"({"job_id":"j1","status":"queued","error":null})");
  EXPECT_EQ(event_json(TranscriptSegmentEvent{"j1", -5, 1500, "hi \"you\""}),
            R"({"job_id":"j1","start_ms":-5,"end_ms":1500,"text":"hi \"you\""})");
  // A whole number keeps its decimal part: 0.0 is not shortened to 0.
  EXPECT_EQ(
      event_json(FrameDescribed{"j1", "f00000500", "A slide", "slide", 0.0}),
      R"({"job_id":"j1","frame_id":"f00000500","caption":"A slide","frame_type":"slide","usefulness":0.0})");
  EXPECT_EQ(event_json(ArticleSectionWritten{"j1", 2, 7, "Setup"}),
            R"({"job_id":"j1","index":2,"total":7,"heading":"Setup"})");
}

TEST(JobEvents, RecordingSinkKeepsOrderPerKind) {
  RecordingEventSink sink;
  sink.status_changed({"a", JobStatus::running, std::nullopt});
  sink.stage_changed({"a", Stage::probe});
  sink.status_changed({"a", JobStatus::done, std::nullopt});
  EXPECT_EQ(sink.events().size(), 3u);
  // Filtering by type leaves the two status changes in their order and drops the stage change
  // between them.
  auto statuses = sink.of<JobStatusChanged>();
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[1].status, JobStatus::done);
}

}  // namespace
}  // namespace quillory::jobs
