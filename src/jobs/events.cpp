#include "jobs/events.hpp"

#include "util/json_codec.hpp"

namespace quillory::util::json {

template <>
struct Record<jobs::JobProgress> {
  using T = jobs::JobProgress;
  static constexpr std::string_view name = "JobProgress";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("stage", &T::stage),
                 field("progress", &T::progress), field("message", &T::message)};
};
template <>
struct Record<jobs::JobStageChanged> {
  using T = jobs::JobStageChanged;
  static constexpr std::string_view name = "JobStageChanged";
  static constexpr auto fields = std::tuple{field("job_id", &T::job_id), field("stage", &T::stage)};
};
template <>
struct Record<jobs::JobStatusChanged> {
  using T = jobs::JobStatusChanged;
  static constexpr std::string_view name = "JobStatusChanged";
  static constexpr auto fields = std::tuple{field("job_id", &T::job_id),
                                            field("status", &T::status), field("error", &T::error)};
};
template <>
struct Record<jobs::TranscriptSegmentEvent> {
  using T = jobs::TranscriptSegmentEvent;
  static constexpr std::string_view name = "TranscriptSegment";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("start_ms", &T::start_ms),
                 field("end_ms", &T::end_ms), field("text", &T::text)};
};
template <>
struct Record<jobs::FrameDescribed> {
  using T = jobs::FrameDescribed;
  static constexpr std::string_view name = "FrameDescribed";
  static constexpr auto fields = std::tuple{
      field("job_id", &T::job_id), field("frame_id", &T::frame_id), field("caption", &T::caption),
      field("frame_type", &T::frame_type), field("usefulness", &T::usefulness)};
};
template <>
struct Record<jobs::ArticleSectionWritten> {
  using T = jobs::ArticleSectionWritten;
  static constexpr std::string_view name = "ArticleSectionWritten";
  static constexpr auto fields =
      std::tuple{field("job_id", &T::job_id), field("index", &T::index), field("total", &T::total),
                 field("heading", &T::heading)};
};

}  // namespace quillory::util::json

namespace quillory::jobs {

std::string event_json(const JobProgress& e) { return util::json::to_json(e); }
std::string event_json(const JobStageChanged& e) { return util::json::to_json(e); }
std::string event_json(const JobStatusChanged& e) { return util::json::to_json(e); }
std::string event_json(const TranscriptSegmentEvent& e) { return util::json::to_json(e); }
std::string event_json(const FrameDescribed& e) { return util::json::to_json(e); }
std::string event_json(const ArticleSectionWritten& e) { return util::json::to_json(e); }

}  // namespace quillory::jobs
