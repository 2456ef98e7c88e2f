/*
 * Moves a job's frame records between memory, JSON text and the job folder. Loading goes through
 * the parser, so the id check there also covers records read from disk. Saving builds the whole
 * text first and then hands it to one atomic write.
 */
#include "media/frames_file.hpp"

#include <fmt/format.h>

#include "util/fsio.hpp"
#include "util/json_codec.hpp"

namespace quillory::media {

// The width is a minimum, so 123456789 ms keeps all nine digits.
std::string frame_id_for(int64_t timestamp_ms) { return fmt::format("f{:08}", timestamp_ms); }

std::string frame_path_for(std::string_view id) { return fmt::format("frames/{}.jpg", id); }

std::expected<std::vector<FrameRecord>, util::JsonError> parse_frame_records(
    std::string_view text) {
  auto frames = util::json::read_json<std::vector<FrameRecord>>(text);
  if (!frames) return frames;
  // Ids name picture files, so they stay plain names.
  for (const auto& frame : *frames) {
    // One bad id refuses the whole list; no partial result is returned.
    if (!util::is_safe_id(frame.id))
      return std::unexpected(util::JsonError(fmt::format("invalid frame id \"{}\"", frame.id)));
  }
  return frames;
}

std::string frame_records_to_json(const std::vector<FrameRecord>& frames) {
  return util::json::to_json(frames, util::JsonStyle::pretty);
}

std::expected<std::vector<FrameRecord>, AppError> load_frames(
    const std::filesystem::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / kFramesFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto frames = parse_frame_records(*bytes);
  // Read errors pass through with their own kind; only a parse failure is wrapped as internal.
  if (!frames) return std::unexpected(AppError::internal(frames.error().text()));
  return *frames;
}

std::expected<void, AppError> save_frames(const std::filesystem::path& job_dir,
                                          const std::vector<FrameRecord>& frames) {
  return util::write_file_atomic(job_dir / kFramesFile, frame_records_to_json(frames));
}

std::expected<std::filesystem::path, AppError> frame_picture_path(
    const std::filesystem::path& job_dir, const FrameRecord& frame) {
  std::string_view path = frame.path;
  if (!path.starts_with("frames/"))
    return std::unexpected(AppError::invalid_input(
        fmt::format("the picture of frame {} is not in the frames folder", frame.id)));
  // Drops the seven characters of "frames/", so "frames/f00000500.jpg" is resolved as
  // "f00000500.jpg" under that folder.
  return util::resolve_inside(job_dir / "frames", path.substr(7));
}

}  // namespace quillory::media
