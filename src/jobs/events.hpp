// The six job events and the sink job code sends them through.
//
// Job code never talks to the window: the queue, the worker, progress
// reporting and the stage bodies call one sink operation per event. The
// desktop program's sink emits them to the front end by name; tests record
// them (tests/support/recording_event_sink.hpp). A sink may be called from
// any thread at any time, and a failed emission is the sink's business:
// callers are never told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "jobs/model.hpp"

namespace quillory::jobs {

struct JobProgress {
  std::string job_id;
  Stage stage = Stage::probe;
  double progress = 0;  // whole job, 0.0 to 1.0
  std::optional<std::string> message;
  bool operator==(const JobProgress&) const = default;
};

struct JobStageChanged {
  std::string job_id;
  std::optional<Stage> stage;  // none once the job has left its last stage
  bool operator==(const JobStageChanged&) const = default;
};

struct JobStatusChanged {
  std::string job_id;
  JobStatus status = JobStatus::queued;
  std::optional<std::string> error;
  bool operator==(const JobStatusChanged&) const = default;
};

struct TranscriptSegmentEvent {
  std::string job_id;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string text;
  bool operator==(const TranscriptSegmentEvent&) const = default;
};

struct FrameDescribed {
  std::string job_id;
  std::string frame_id;
  std::string caption;
  std::string frame_type;
  double usefulness = 0;
  bool operator==(const FrameDescribed&) const = default;
};

struct ArticleSectionWritten {
  std::string job_id;
  uint32_t index = 0;
  uint32_t total = 0;
  std::string heading;
  bool operator==(const ArticleSectionWritten&) const = default;
};

class JobEventSink {
 public:
  virtual ~JobEventSink() = default;
  virtual void progress(JobProgress event) = 0;
  virtual void stage_changed(JobStageChanged event) = 0;
  virtual void status_changed(JobStatusChanged event) = 0;
  virtual void transcript_segment(TranscriptSegmentEvent event) = 0;
  virtual void frame_described(FrameDescribed event) = 0;
  virtual void section_written(ArticleSectionWritten event) = 0;
};

// The desktop event names, in registration order.
inline constexpr std::string_view kJobEventNames[] = {
    "job-progress",       "job-stage-changed", "job-status-changed",
    "transcript-segment", "frame-described",   "article-section-written"};

// Each payload as its compact JSON object (keys in order, none as null).
std::string event_json(const JobProgress& event);
std::string event_json(const JobStageChanged& event);
std::string event_json(const JobStatusChanged& event);
std::string event_json(const TranscriptSegmentEvent& event);
std::string event_json(const FrameDescribed& event);
std::string event_json(const ArticleSectionWritten& event);

using JobEvent = std::variant<JobProgress, JobStageChanged, JobStatusChanged,
                              TranscriptSegmentEvent, FrameDescribed, ArticleSectionWritten>;

}  // namespace quillory::jobs
