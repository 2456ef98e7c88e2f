// The captions stage: fetches one caption track of a linked video as
// "subs.vtt", with the empty marker "subs.auto" when the track is one of
// the platform's automatic captions.
//
// Someone else's video is never downloaded, so its captions are required:
// human-made ones, else automatic ones, else the job fails with
// no_captions_error(). For the user's own video captions are a shortcut
// only: human-made ones are fetched when they exist, and any shortfall
// leaves the speech to be recognised. A local file gets nothing. Caption
// files of earlier runs stay in the folder; "subs.auto" never outlives a
// required-captions run that fetched human-made captions. The stop request
// is honoured while the downloader runs. Worker thread only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "jobs/stage.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kCaptionsFile = "subs.vtt";
inline constexpr std::string_view kAutoCaptionsMarker = "subs.auto";
// The code of the track kept as "subs.vtt": a job that leaves the spoken
// language to detection learns the captions' language from it.
inline constexpr std::string_view kCaptionsLanguageFile = "subs.language";

// Permanent, "This video has no captions, and Quillory does not download
// videos, so there is nothing to read. …".
jobs::StageError no_captions_error();

// The track the downloader wrote for the chosen language: exactly
// "subs.{code}.vtt" (another .vtt left in the folder is never taken); none
// when it is not there.
std::optional<std::filesystem::path> find_downloaded_captions(const std::filesystem::path& job_dir,
                                                              std::string_view code);

// Required captions: no_captions_error() when "source.json" does not read,
// no language qualifies or the downloader left no caption file; the
// downloader's failures as classify_download_error sorts them. Both
// branches: a link that is not http(s) and an unusable program are
// Permanent; failing to move the file or write the marker is ignored.
// Requires: services.probe_cache and services.processes set.
std::expected<void, jobs::StageError> run_subtitles_stage(const PipelineServices& services,
                                                          jobs::StageContext& context);

}  // namespace quillory::pipeline
