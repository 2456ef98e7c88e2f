// The file "frames.json": the job's frame records, written whole by every
// stage that changes them and read by every later stage.
//
// Pretty JSON array, records in list order, no final line break; "[]" for
// none. Reading is strict (repeated keys, wrong kinds and trailing text
// fail) and refuses a record whose id could not be a file name. A record's
// picture is found only inside the job's "frames" folder. Pure functions
// except the load/save pair, which touch the job folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "media/frame_record.hpp"
#include "util/json_read.hpp"

namespace quillory::media {

inline constexpr std::string_view kFramesFile = "frames.json";

// "f" and the time padded to at least eight digits: 500 ms gives "f00000500".
std::string frame_id_for(int64_t timestamp_ms);
// "frames/{id}.jpg".
std::string frame_path_for(std::string_view id);

std::expected<std::vector<FrameRecord>, util::JsonError> parse_frame_records(std::string_view text);
std::string frame_records_to_json(const std::vector<FrameRecord>& frames);

// not_found when the job has no "frames.json"; internal with the reader's
// message when it does not read.
std::expected<std::vector<FrameRecord>, AppError> load_frames(const std::filesystem::path& job_dir);
std::expected<void, AppError> save_frames(const std::filesystem::path& job_dir,
                                          const std::vector<FrameRecord>& frames);

// The picture file of a record: its `path` resolved inside the job's
// "frames" folder. invalid_input for a path that leads anywhere else.
std::expected<std::filesystem::path, AppError> frame_picture_path(
    const std::filesystem::path& job_dir, const FrameRecord& frame);

}  // namespace quillory::media
