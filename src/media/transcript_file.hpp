// "transcript.json": the job's transcript as every later stage reads it.
//
// Written pretty-printed with a two-space indent and no final line break,
// every key always present (`language` as null when unknown, `words` as []
// when empty); text is raw UTF-8 with only the quotation mark, the
// backslash and control characters escaped, so writing what was read gives
// the same bytes. Reading is strict: one JSON object, keys in any order,
// unknown keys skipped at every level, a repeated key, a missing required
// key, a null list or a time that is not a whole signed 64-bit integer
// (1500.0 included) fails, and only white space may follow the object.
// Errors are the JSON reader's message with its line and column.
// Pure functions except load/save, which touch only "transcript.json".
// Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "error.hpp"
#include "media/transcript.hpp"
#include "util/json_read.hpp"

namespace quillory::media {

inline constexpr std::string_view kTranscriptFile = "transcript.json";

std::expected<Transcript, util::JsonError> parse_transcript(std::string_view text);
std::string serialize_transcript(const Transcript& transcript);

// "transcript.json" in a job folder. Loading fails with kind not_found when
// the file is missing, kind internal with the file system's reason when it
// cannot be read and kind internal carrying exactly the reader's error when
// it does not parse. Saving replaces the file whole or leaves it as it was,
// failing with kind internal. Requires: `job_dir` exists (for saving).
std::expected<Transcript, AppError> load_transcript(const std::filesystem::path& job_dir);
std::expected<void, AppError> save_transcript(const std::filesystem::path& job_dir,
                                              const Transcript& transcript);

}  // namespace quillory::media
