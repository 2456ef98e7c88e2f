/*
 * Turns job options into JSON text and back, maps enumerations to and from their names, and builds
 * new jobs. The conversions hold no field or name lists of their own but rely on the descriptions
 * in the header. A new job gets its routing from the AI mode in its options, while its source kind
 * is whatever the caller passes in.
 */
#include "records/job.hpp"

#include <nlohmann/json.hpp>

namespace quillory::records {
namespace {

using util::json::enum_from_name;
using util::json::enum_name;

// The services' public web domains, in the order they are tested.
struct ServiceDomain {
  std::string_view domain;
  SourceKind kind;
};
// Table order decides, not position in the link: one holding vimeo.com first and youtu.be later
// still gives youtube.
constexpr std::array<ServiceDomain, 4> kServiceDomains = {{
    {"youtube.com", SourceKind::youtube},
    {"youtu.be", SourceKind::youtube},
    {"vimeo.com", SourceKind::vimeo},
    {"loom.com", SourceKind::loom},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string serialize_job_options(const JobOptions& options) {
  return util::json::to_json(options);
}

util::json::Read<JobOptions> deserialize_job_options(std::string_view text) {
  return util::json::read_json<JobOptions>(text);
}

// Only how_to differs from its stored name, so this result must not be used where the JSON form
// "how_to" is expected.
std::string_view content_type_template_name(ContentType type) {
  return type == ContentType::how_to ? "howto" : enum_name(type);
}

std::string_view stage_name(Stage stage) { return enum_name(stage); }

std::optional<Stage> parse_stage(std::string_view name) { return enum_from_name<Stage>(name); }

std::string_view job_status_name(JobStatus status) { return enum_name(status); }

std::optional<JobStatus> parse_job_status(std::string_view name) {
  return enum_from_name<JobStatus>(name);
}

std::string_view source_kind_name(SourceKind kind) { return enum_name(kind); }

std::optional<SourceKind> parse_source_kind(std::string_view name) {
  return enum_from_name<SourceKind>(name);
}

SourceKind detect_source_kind(std::string_view link) {
  // Only ASCII capitals are lowered: any other byte, UTF-8 included, stays.
  std::string lowered = ascii_lower(link);
  for (const auto& service : kServiceDomains) {
    if (lowered.find(service.domain) != std::string::npos) return service.kind;
  }
  // Reached for an empty link too, since no domain can be found in it.
  return SourceKind::direct;
}

Routing default_routing(AiMode mode) {
  // Steps that stay on the local models in hybrid mode.
  struct Step {
    std::string_view name;
    bool local_in_hybrid;
  };
  constexpr std::array<Step, 5> kSteps = {{
      {"transcribe", true},
      {"describe_frames", true},
      {"segment", false},
      {"outline", false},
      {"write", false},
  }};
  Routing routing;
  for (const auto& step : kSteps) {
    // In hybrid mode transcribe and describe_frames become "local" and segment, outline and write
    // become "cloud"; the other two modes give all five steps the same value.
    bool local = mode == AiMode::local || (mode == AiMode::hybrid && step.local_in_hybrid);
    routing.insert_or_assign(std::string(step.name), local ? "local" : "cloud");
  }
  return routing;
}

Job new_job(std::string id, std::optional<std::string> source_url,
            std::optional<SourceKind> source_kind, JobOptions options, int64_t now_ms) {
  Job job;
  job.id = std::move(id);
  job.source_url = std::move(source_url);
  job.source_kind = source_kind;
  // Taken before the options are moved away on the next step, so it never reads a moved-from
  // object.
  job.routing = default_routing(options.ai_mode);
  job.options = std::move(options);
  job.status = JobStatus::queued;
  job.progress = 0.0;
  // Both times come from the one now_ms, so they are equal on a new job. Fields not assigned here
  // keep the defaults of Job.
  job.created_at = now_ms;
  job.updated_at = now_ms;
  return job;
}

}  // namespace quillory::records
