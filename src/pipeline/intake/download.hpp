// The download stage: puts the video into the job folder as "video.mp4".
//
// A job uses its video when its source is a local file or the user's own
// video; someone else's video is never downloaded (its text comes from the
// captions). A job that takes no stills from the video (it does not use the
// video, or asks for generated pictures) gets "[]" in "scenes.json" and
// "frames.json" and no frame rows. A local file is hard-linked into the job
// folder, or copied where a link cannot be made; a link is fetched by the
// downloader at up to 720 lines after the disk-room test (sized by the
// page's claimed length, which a refusal names), and the downloaded file's
// own length then replaces the claim in "source.json" and the job row. Progress is
// reported only after the downloader has ended: its highest fraction, then
// 1.0. The stop request is honoured while the downloader runs. Every run
// starts over and replaces what it writes. Worker thread only.
#pragma once

#include <expected>
#include <string_view>

#include "jobs/stage.hpp"
#include "pipeline/common/services.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kVideoFile = "video.mp4";
inline constexpr std::string_view kNothingDownloaded =
    "nothing is downloaded: the text comes from the captions";

// Permanent: "job has no source", a placeholder file not written, a
// local file gone from its path (moved_or_deleted_sentence), too little
// disk room, "could not copy the video file: <reason>", a link that
// is not http(s), a program unusable. Retryable: frame rows not cleared
// ("internal error: …"), "the download finished but no video file was
// produced". The downloader's failures are sorted by
// classify_download_error.
// Requires: services.probe_cache, services.processes and services.disks set.
std::expected<void, jobs::StageError> run_download_stage(const PipelineServices& services,
                                                         jobs::StageContext& context);

}  // namespace quillory::pipeline
