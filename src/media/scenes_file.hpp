// The file "scenes.json": the moments (ms from the start of the video) at
// which the frames stage takes its candidate stills, as one compact JSON
// array of integers in ascending order.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_read.hpp"

namespace quillory::media {

inline constexpr std::string_view kScenesFile = "scenes.json";

// Every element must be an integer that fits 64 signed bits.
std::expected<std::vector<int64_t>, util::JsonError> parse_scene_cuts(std::string_view text);
std::string scene_cuts_to_json(const std::vector<int64_t>& cuts);

// not_found when the job has no "scenes.json"; internal with the reader's
// message when it does not read.
std::expected<std::vector<int64_t>, AppError> load_scene_cuts(const std::filesystem::path& job_dir);
std::expected<void, AppError> save_scene_cuts(const std::filesystem::path& job_dir,
                                              const std::vector<int64_t>& cuts);

}  // namespace quillory::media
