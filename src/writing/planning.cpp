/*
 * Moves planning records between structs, JSON text and job-folder files. Every load_* function
 * goes through one template that reads the file, parses it and turns either failure into an
 * AppError, while every save_* function renders the full text before handing it to the atomic
 * writer. The section id rule sits in a codec named by the field table of OutlineSection, so
 * parse_outline and load_outline enforce it alike.
 */
#include "writing/planning.hpp"

#include <nlohmann/json.hpp>

#include "util/fsio.hpp"

namespace quillory::writing {
namespace fs = std::filesystem;
namespace json = util::json;
namespace {

constexpr size_t kMaxSectionIdLength = 64;

template <class T>
std::expected<T, AppError> load(const fs::path& path) {
  auto bytes = util::read_file_bytes(path);
  // Passed on unchanged, so a caller can still tell a missing file from one that does not parse.
  if (!bytes) return std::unexpected(bytes.error());
  auto value = json::read_json<T>(*bytes);
  if (!value) return std::unexpected(AppError::internal(value.error().text()));
  // The reader's result has another error type, so the record is moved out into a new result
  // instead of being copied.
  return std::move(*value);
}

std::string_view verdict_file_name(VerdictFile file) {
  return file == VerdictFile::facts ? kFactsFile : kVerdictsFile;
}

}  // namespace

nlohmann::json serialize_verdicts(std::span<const Verdict> verdicts) {
  nlohmann::json out = nlohmann::json::array();
  // Each inner pair starts with a string, so nlohmann builds an object from the list, not an array
  // of arrays. With no verdicts the result stays [] and not null.
  for (const Verdict& v : verdicts) out.push_back({{"kind", v.kind}, {"statement", v.statement}});
  return out;
}

bool is_section_id(std::string_view id) { return util::is_safe_id(id, kMaxSectionIdLength); }

json::Read<std::string> SectionIdCodec::read(const util::JsonNode& node,
                                             const json::ReadContext& ctx) {
  auto id = json::Codec<std::string>::read(node, ctx);
  // A failed string read keeps its own error; only a text that was read is tested, so "s 1" fails
  // here for its space.
  if (id && !is_section_id(*id)) {
    return std::unexpected(json::invalid_value(
        node, "a section id of 1 to 64 ASCII letters, digits, `_` or `-`", ctx));
  }
  return id;
}

std::string topics_to_json(const std::vector<Topic>& topics) {
  return json::to_json(topics, util::JsonStyle::pretty);
}
std::string outline_to_json(const Outline& outline) {
  return json::to_json(outline, util::JsonStyle::pretty);
}
std::expected<Outline, util::JsonError> parse_outline(std::string_view text) {
  return json::read_json<Outline>(text);
}
std::string verdicts_to_json(const std::vector<Verdict>& verdicts) {
  return json::to_json(verdicts, util::JsonStyle::pretty);
}

std::expected<std::vector<Topic>, AppError> load_topics(const fs::path& job_dir) {
  return load<std::vector<Topic>>(job_dir / kTopicsFile);
}
std::expected<void, AppError> save_topics(const fs::path& job_dir,
                                          const std::vector<Topic>& topics) {
  return util::write_file_atomic(job_dir / kTopicsFile, topics_to_json(topics));
}
std::expected<Outline, AppError> load_outline(const fs::path& job_dir) {
  return load<Outline>(job_dir / kOutlineFile);
}
std::expected<void, AppError> save_outline(const fs::path& job_dir, const Outline& outline) {
  return util::write_file_atomic(job_dir / kOutlineFile, outline_to_json(outline));
}
std::expected<std::vector<Verdict>, AppError> load_verdicts(const fs::path& job_dir,
                                                            VerdictFile file) {
  return load<std::vector<Verdict>>(job_dir / verdict_file_name(file));
}
std::expected<void, AppError> save_verdicts(const fs::path& job_dir, VerdictFile file,
                                            const std::vector<Verdict>& verdicts) {
  // Both files hold the same record type, so `file` alone decides which step's findings are
  // replaced.
  return util::write_file_atomic(job_dir / verdict_file_name(file), verdicts_to_json(verdicts));
}

}  // namespace quillory::writing
