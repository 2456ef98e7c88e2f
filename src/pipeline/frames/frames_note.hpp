// Why the frames of a job were not described, kept in its folder
// ("frames_not_described.txt", one sentence) from the frame understanding
// stage that skipped them to the write stage, which tells the user in the
// finished job's warnings. A run that describes the frames removes it. One
// file operation per call; the stages' threads.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kFramesNoteFile = "frames_not_described.txt";

// "No screenshots were placed, because the frames could not be described. "
// followed by `why` (the vision model's error text, which says where to get
// one).
std::string frames_not_described_sentence(std::string_view why);

// Replaces the file with the sentence. Errors: the atomic write's.
std::expected<void, AppError> keep_frames_note(const std::filesystem::path& job_dir,
                                               std::string_view sentence);

// Removes the file; a missing one is fine, a failure to remove is ignored
// (the next description run tries again).
void drop_frames_note(const std::filesystem::path& job_dir);

// The sentence, or none when there is no readable, non-empty file.
std::optional<std::string> frames_note(const std::filesystem::path& job_dir);

}  // namespace quillory::pipeline
