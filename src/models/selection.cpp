/*
 * Loads and stores the chosen model ids as one JSON file. A failed read gives an empty selection,
 * while a failed write hands back the error text, so callers learn of trouble only when saving.
 */
#include "models/selection.hpp"

#include <system_error>

#include "util/fsio.hpp"

namespace quillory::models {

std::filesystem::path selection_path(const std::filesystem::path& data_dir) {
  return data_dir / "models" / "selection.json";
}

Selection read_selection(const std::filesystem::path& data_dir) {
  auto text = util::read_file_bytes(selection_path(data_dir));
  if (!text) return {};
  // The record reader also takes an array of values; only an object counts here.
  auto first = text->find_first_not_of(" \t\r\n");
  // An empty or blank file gives npos, which must be tested before it is used as an index.
  if (first == std::string::npos || (*text)[first] != '{') return {};
  auto selection = util::json::read_json<Selection>(*text);
  return selection ? *selection : Selection{};
}

std::expected<void, std::string> write_selection(const std::filesystem::path& data_dir,
                                                 const Selection& selection) {
  std::filesystem::path path = selection_path(data_dir);
  std::error_code ec;
  // An existing folder is no error here, so later writes pass through.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto written = util::write_file_atomic(path, util::json::to_json(selection));
  if (!written) return std::unexpected(written.error().message());
  return {};
}

}  // namespace quillory::models
