/*
 * Converts the list of cut times to JSON text and back and keeps it in a job folder, loading
 * through the parser and saving through the serializer.
 */
#include "media/scenes_file.hpp"

#include "util/fsio.hpp"
#include "util/json_codec.hpp"

namespace quillory::media {

std::expected<std::vector<int64_t>, util::JsonError> parse_scene_cuts(std::string_view text) {
  return util::json::read_json<std::vector<int64_t>>(text);
}

// Cuts are written in the order given: nothing here sorts or checks them, so ascending order is up
// to the caller.
std::string scene_cuts_to_json(const std::vector<int64_t>& cuts) {
  return util::json::to_json(cuts);
}

std::expected<std::vector<int64_t>, AppError> load_scene_cuts(
    const std::filesystem::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / kScenesFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto cuts = parse_scene_cuts(*bytes);
  if (!cuts) return std::unexpected(AppError::internal(cuts.error().text()));
  return *cuts;
}

std::expected<void, AppError> save_scene_cuts(const std::filesystem::path& job_dir,
                                              const std::vector<int64_t>& cuts) {
  return util::write_file_atomic(job_dir / kScenesFile, scene_cuts_to_json(cuts));
}

}  // namespace quillory::media
