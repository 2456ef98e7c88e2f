// The job folder and its stage markers.
//
// Each job has the folder "projects/<job id>"; stages pass results to later
// stages as files there, and the worker records finished stages as empty
// marker files "<stage>.done" in its ".stages" folder. A stage is done when
// its marker exists and, for stages with an output file, that file exists
// and is not empty. Reads only file metadata; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "records/job.hpp"

namespace quillory::jobs {

std::filesystem::path stage_marker_path(const std::filesystem::path& job_dir, records::Stage stage);

// The file a stage leaves in the job folder, when it has one to check.
std::optional<std::string_view> stage_output_file(records::Stage stage);

enum class UsesVideo { yes, no };

bool stage_done(const std::filesystem::path& job_dir, records::Stage stage, UsesVideo uses_video);

// A job uses its video when it is a local file or the user's own video.
UsesVideo uses_video(const records::Job& job);

// Whether the job has no use for the stage: a job without its video runs no
// audio, scenes, frames or frame understanding, and one asking for generated
// pictures runs no scenes, frames or frame understanding.
bool stage_skipped(const records::Job& job, records::Stage stage);

}  // namespace quillory::jobs
