/*
 * Keeps one sentence as a small file in the job folder; the write, delete and read steps share
 * only that path.
 */
#include "pipeline/frames/frames_note.hpp"

#include <system_error>

#include "util/fsio.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

std::string frames_not_described_sentence(std::string_view why) {
  return "No screenshots were placed, because the frames could not be described. " +
         std::string(why);
}

std::expected<void, AppError> keep_frames_note(const std::filesystem::path& job_dir,
                                               std::string_view sentence) {
  return util::write_file_atomic(job_dir / kFramesNoteFile, sentence);
}

void drop_frames_note(const std::filesystem::path& job_dir) {
  // With ec passed, remove reports a failure there instead of throwing.
  std::error_code ec;
  std::filesystem::remove(job_dir / kFramesNoteFile, ec);
}

std::optional<std::string> frames_note(const std::filesystem::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / kFramesNoteFile);
  if (!bytes) return std::nullopt;
  // The view points into bytes, so the return below must copy it.
  const std::string_view sentence = util::unicode::trim(*bytes);
  if (sentence.empty()) return std::nullopt;
  return std::string(sentence);
}

}  // namespace quillory::pipeline
