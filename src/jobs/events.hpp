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

#include "records/job.hpp"
#include "util/json_codec.hpp"

namespace quillory::jobs {

struct JobProgress {
  std::string job_id;
  records::Stage stage = records::Stage::probe;
  double progress = 0;  // whole job, 0.0 to 1.0
  std::optional<std::string> message;
  bool operator==(const JobProgress&) const = default;
};

struct JobStageChanged {
  std::string job_id;
  std::optional<records::Stage> stage;  // none once the job has left its last stage
  bool operator==(const JobStageChanged&) const = default;
};

struct JobStatusChanged {
  std::string job_id;
  records::JobStatus status = records::JobStatus::queued;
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

// Drops every job event.
class SilentEventSink final : public JobEventSink {
 public:
  void progress(JobProgress) override {}
  void stage_changed(JobStageChanged) override {}
  void status_changed(JobStatusChanged) override {}
  void transcript_segment(TranscriptSegmentEvent) override {}
  void frame_described(FrameDescribed) override {}
  void section_written(ArticleSectionWritten) override {}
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

// ---- descriptions driving the writers and the typed descriptions ----

namespace quillory::util::json {

template <>
struct Record<jobs::JobProgress> {
  static constexpr std::string_view doc =
      " Overall job progress while a stage runs. `progress` is 0.0–1.0 across all stages.";
  static constexpr auto where = std::source_location::current();
  using T = jobs::JobProgress;
  static constexpr std::string_view name = "JobProgress";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("stage", &T::stage),
                 field("progress", &T::progress), field("message", &T::message)};
};
template <>
struct Record<jobs::JobStageChanged> {
  static constexpr auto where = std::source_location::current();
  using T = jobs::JobStageChanged;
  static constexpr std::string_view name = "JobStageChanged";
  static constexpr auto fields = std::tuple{field("job_id", &T::job_id), field("stage", &T::stage)};
};
template <>
struct Record<jobs::JobStatusChanged> {
  static constexpr auto where = std::source_location::current();
  using T = jobs::JobStatusChanged;
  static constexpr std::string_view name = "JobStatusChanged";
  static constexpr auto fields = std::tuple{field("job_id", &T::job_id),
                                            field("status", &T::status), field("error", &T::error)};
};
template <>
struct Record<jobs::TranscriptSegmentEvent> {
  static constexpr std::string_view doc =
      " One transcript segment, streamed as soon as it is recognised.";
  static constexpr auto where = std::source_location::current();
  using T = jobs::TranscriptSegmentEvent;
  static constexpr std::string_view name = "TranscriptSegment";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("start_ms", &T::start_ms),
                 field("end_ms", &T::end_ms), field("text", &T::text)};
};
template <>
struct Record<jobs::FrameDescribed> {
  static constexpr std::string_view doc =
      " A frame has been captioned by the vision model (stage 8).";
  static constexpr auto where = std::source_location::current();
  using T = jobs::FrameDescribed;
  static constexpr std::string_view name = "FrameDescribed";
  static constexpr auto fields = std::tuple{
      field("job_id", &T::job_id), field("frame_id", &T::frame_id), field("caption", &T::caption),
      field("frame_type", &T::frame_type), field("usefulness", &T::usefulness)};
};
template <>
struct Record<jobs::ArticleSectionWritten> {
  static constexpr std::string_view doc =
      " One article section has been written (stage 12), in order.";
  static constexpr auto where = std::source_location::current();
  using T = jobs::ArticleSectionWritten;
  static constexpr std::string_view name = "ArticleSectionWritten";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("index", &T::index), field("total", &T::total),
                 field("heading", &T::heading)};
};

}  // namespace quillory::util::json
