// "selection.json" in the models folder: which model the user chose for
// writing and for vision. There is no choice for speech.
//
// The file is one compact JSON object {"writing": id|null, "vision":
// id|null}. Reading is forgiving: a missing, unreadable or malformed file, or
// a missing or null key, means "no choice"; other keys are ignored and ids are
// not checked. Writing creates the models folder when needed and replaces the
// file atomically. Callers that read, change and write the file serialise
// those steps themselves (the model manager does). Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "util/json_codec.hpp"

namespace quillory::models {

struct Selection {
  std::optional<std::string> writing;  // model id chosen for writing; none: automatic
  std::optional<std::string> vision;   // model id chosen for vision; none: automatic

  bool operator==(const Selection&) const = default;
};

// data_dir/"models"/"selection.json".
std::filesystem::path selection_path(const std::filesystem::path& data_dir);

Selection read_selection(const std::filesystem::path& data_dir);

// The file system's error text on failure; the old file stays then.
std::expected<void, std::string> write_selection(const std::filesystem::path& data_dir,
                                                 const Selection& selection);

}  // namespace quillory::models

namespace quillory::util::json {
template <>
struct Record<models::Selection> {
  static constexpr std::string_view name = "Selection";
  static constexpr auto fields = std::tuple{field("writing", &models::Selection::writing),
                                            field("vision", &models::Selection::vision)};
};
}  // namespace quillory::util::json
