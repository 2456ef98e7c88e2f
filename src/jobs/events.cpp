/*
 * Turns each job event payload into JSON through its json::Record field table, which the typed
 * descriptions also read, so renaming a key there changes both.
 */
#include "jobs/events.hpp"

namespace quillory::jobs {

std::string event_json(const JobProgress& e) { return util::json::to_json(e); }
std::string event_json(const JobStageChanged& e) { return util::json::to_json(e); }
std::string event_json(const JobStatusChanged& e) { return util::json::to_json(e); }
std::string event_json(const TranscriptSegmentEvent& e) { return util::json::to_json(e); }
std::string event_json(const FrameDescribed& e) { return util::json::to_json(e); }
std::string event_json(const ArticleSectionWritten& e) { return util::json::to_json(e); }

}  // namespace quillory::jobs
