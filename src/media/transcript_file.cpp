/*
 * Converts a transcript to pretty-printed JSON and back and stores it in a job folder, with load
 * and save layered on the two pure conversions.
 */
#include "media/transcript_file.hpp"

#include "util/fsio.hpp"
#include "util/json_codec.hpp"

namespace quillory::media {
namespace fs = std::filesystem;

std::expected<Transcript, util::JsonError> parse_transcript(std::string_view text) {
  return util::json::read_json<Transcript>(text);
}

std::string serialize_transcript(const Transcript& transcript) {
  return util::json::to_json(transcript, util::JsonStyle::pretty);
}

std::expected<Transcript, AppError> load_transcript(const fs::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / kTranscriptFile);
  // A failed read keeps its own error kind, so callers can tell a missing transcript from one that
  // does not parse, which becomes internal below.
  if (!bytes) return std::unexpected(bytes.error());
  auto transcript = parse_transcript(*bytes);
  if (!transcript) return std::unexpected(AppError::internal(transcript.error().text()));
  return std::move(*transcript);
}

std::expected<void, AppError> save_transcript(const fs::path& job_dir,
                                              const Transcript& transcript) {
  return util::write_file_atomic(job_dir / kTranscriptFile, serialize_transcript(transcript));
}

}  // namespace quillory::media
