// The planning records and the job-folder files they pass through: the
// video's topics ("topics.json"), the article plan ("outline.json") and the
// findings of the facts and verdicts steps ("facts.json", "verdicts.json").
//
// Stored keys are snake_case, except `timestampMs` of Verdict, which keeps
// the key of the model replies it is read from. One field table per record
// drives reader and writer. Reading is strict: exactly one value of the
// file's shape, keys in any order, unknown keys skipped (and gone after the
// next save), a repeated key, a null or a number that is not a whole
// integer in range fails; errors name the key or place, ending
// " at line L column C". A section id must be 1 to 64 characters from
// [A-Za-z0-9_-], since it later names files in the job folder; any other id
// fails the read. Nothing else about values is checked here.
//
// Files are written pretty-printed (two-space indent, no final line break)
// and replaced whole through a temporary file, so a reader sees the old file
// or the new one. Plain values; pure functions except load_* and save_*,
// which touch only their one file. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::writing {

// One stretch of the talk that keeps to one subject; times in ms.
struct Topic {
  std::string title;
  std::string summary;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const Topic&) const = default;
};

struct OutlineSection {
  std::string id;  // "s1", "s2", …; names the section's files later
  std::string heading;
  std::vector<std::string> key_points;
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::vector<std::string> frame_ids;  // filled in by frame matching
  bool operator==(const OutlineSection&) const = default;
};

struct Outline {
  std::string title;
  std::string summary;
  std::vector<OutlineSection> sections;
  std::string focus_keyword;
  std::vector<std::string> secondary_keywords;
  std::string angle;
  std::string source;  // "model", "topics" or "fast"; any text reads
  bool operator==(const Outline&) const = default;
};

// One finding; the same record is an item of the facts and verdicts replies.
struct Verdict {
  std::string kind;
  std::string statement;
  std::string evidence;
  int64_t timestamp_ms = 0;
  bool operator==(const Verdict&) const = default;
};

inline constexpr std::string_view kTopicsFile = "topics.json";
inline constexpr std::string_view kOutlineFile = "outline.json";
inline constexpr std::string_view kFactsFile = "facts.json";
inline constexpr std::string_view kVerdictsFile = "verdicts.json";

// The verdicts as prompts show them: one {"kind", "statement"} per verdict,
// in order; neither evidence nor time is written.
nlohmann::json serialize_verdicts(std::span<const Verdict> verdicts);

// Which step's findings: "facts.json" or "verdicts.json".
enum class VerdictFile { facts, verdicts };

// True for an id of 1 to 64 characters from [A-Za-z0-9_-].
bool is_section_id(std::string_view id);

// File texts. The parse function fails with the reader's error.
std::string topics_to_json(const std::vector<Topic>& topics);
std::string outline_to_json(const Outline& outline);
std::expected<Outline, util::JsonError> parse_outline(std::string_view text);
std::string verdicts_to_json(const std::vector<Verdict>& verdicts);

// Files in a job folder. Loading fails with kind not_found (`no file
// "<path>"`) when the file is missing, kind internal carrying the file
// system's reason when it cannot be read, and kind internal whose message is
// exactly the reader's error when it does not parse. Saving fails with kind
// internal and the file system's reason, leaving any earlier file as it was.
// Requires: `job_dir` exists (for saving).
std::expected<std::vector<Topic>, AppError> load_topics(const std::filesystem::path& job_dir);
std::expected<void, AppError> save_topics(const std::filesystem::path& job_dir,
                                          const std::vector<Topic>& topics);
std::expected<Outline, AppError> load_outline(const std::filesystem::path& job_dir);
std::expected<void, AppError> save_outline(const std::filesystem::path& job_dir,
                                           const Outline& outline);
std::expected<std::vector<Verdict>, AppError> load_verdicts(const std::filesystem::path& job_dir,
                                                            VerdictFile file);
std::expected<void, AppError> save_verdicts(const std::filesystem::path& job_dir, VerdictFile file,
                                            const std::vector<Verdict>& verdicts);

// A text that must be a section id; anything else fails as an invalid value.
struct SectionIdCodec {
  static util::json::Read<std::string> read(const util::JsonNode& node,
                                            const util::json::ReadContext& ctx);
  static void write(util::JsonWriter& w, const std::string& v) { w.string(v); }
  static std::string expecting() { return "a string"; }
};

}  // namespace quillory::writing

namespace quillory::util::json {

template <>
struct Record<writing::Topic> {
  using R = writing::Topic;
  static constexpr std::string_view name = "Topic";
  static constexpr auto fields =
      std::tuple{field("title", &R::title), field("summary", &R::summary),
                 field("start_ms", &R::start_ms), field("end_ms", &R::end_ms)};
};
template <>
struct Record<writing::OutlineSection> {
  using R = writing::OutlineSection;
  static constexpr std::string_view name = "OutlineSection";
  static constexpr auto fields = std::tuple{
      field_with<writing::SectionIdCodec>("id", &R::id),
      field("heading", &R::heading),
      field("key_points", &R::key_points),
      field("start_ms", &R::start_ms),
      field("end_ms", &R::end_ms),
      field("frame_ids", &R::frame_ids, kAbsentDefault),
  };
};
template <>
struct Record<writing::Outline> {
  using R = writing::Outline;
  static constexpr std::string_view name = "Outline";
  static constexpr auto fields = std::tuple{
      field("title", &R::title),
      field("summary", &R::summary),
      field("sections", &R::sections),
      field("focus_keyword", &R::focus_keyword, kAbsentDefault),
      field("secondary_keywords", &R::secondary_keywords, kAbsentDefault),
      field("angle", &R::angle, kAbsentDefault),
      field("source", &R::source, kAbsentDefault),
  };
};
template <>
struct Record<writing::Verdict> {
  using R = writing::Verdict;
  static constexpr std::string_view name = "Verdict";
  static constexpr auto fields =
      std::tuple{field("kind", &R::kind), field("statement", &R::statement),
                 field("evidence", &R::evidence), field("timestampMs", &R::timestamp_ms)};
};

}  // namespace quillory::util::json
