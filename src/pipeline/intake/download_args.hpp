// The command lines of the video downloader (yt-dlp) and of ffprobe, what
// the downloader's progress lines and failures mean, and which caption
// track the captions stage asks for.
//
// Command lines are argument lists for a program started without a shell.
// A link is handed to the downloader only after is_web_link accepted it
// here, so it can never be read as an option or a local file; anything else
// fails as Permanent with unsupported_link_message(). Local paths are made
// absolute, and ffprobe's input gets the "file:" prefix so that a file name
// is never taken for a protocol or an option. The downloader reads each
// "-o" value as an output template, so every "%" of that path is written
// "%%". Caption codes come from the site: only codes of [A-Za-z0-9_-] are
// ever chosen, as they become a file name and a --sub-langs pattern.
//
// classify_download_error turns the downloader's last error lines into one
// fixed sentence for the user and decides whether a retry may help; the
// downloader's own words never reach the user (callers log them). Pure
// functions; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "media/source_info.hpp"

namespace quillory::pipeline {

using Argv = std::vector<std::string>;

// The captions to fetch: a code exactly as listed in the source's
// subtitle_langs (automatic false) or auto_caption_langs (automatic true).
struct CaptionChoice {
  std::string language;
  bool automatic = false;
  bool operator==(const CaptionChoice&) const = default;
};

// True when the link is an absolute http or https address with a host, as
// libcurl's URL parser reads it (the scheme in any letter case).
bool is_web_link(std::string_view link);

// "This link isn't a video page Quillory can read. Try the direct video URL."
std::string_view unsupported_link_message();

// `path` as an absolute, lexically normal argument for a program;
// permanent with the file system's reason when it cannot be made absolute.
std::expected<std::string, jobs::StageError> absolute_arg(const std::filesystem::path& path);

// The four arguments every downloader run starts with.
Argv downloader_common_args();

// The metadata run: common arguments, "-J", the link.
// Permanent unsupported_link_message() when the link is not a web link.
std::expected<Argv, jobs::StageError> build_metadata_args(std::string_view link);

// The video download: nineteen arguments, at most 720 lines merged into MP4
// with the given ffmpeg, written to exactly `output`, one "PROGRESS" line
// per update (see parse_progress_line). Permanent on a link that is not a
// web link, or the file system's text when a path cannot be made absolute.
std::expected<Argv, jobs::StageError> build_download_args(std::string_view link,
                                                          const std::filesystem::path& output,
                                                          const std::filesystem::path& ffmpeg);

// Fetch one caption track as WebVTT without the video, converted with the
// given ffmpeg when the site has another format; the downloader writes it
// as "<output_base>.<code>.vtt". Fails as build_download_args.
std::expected<Argv, jobs::StageError> subtitle_download_args(
    std::string_view link, const CaptionChoice& choice, const std::filesystem::path& output_base,
    const std::filesystem::path& ffmpeg);

// ffprobe's JSON report of a local file's format and streams, the input as
// "file:" and the absolute path. Fails as build_download_args.
std::expected<Argv, jobs::StageError> ffprobe_args(const std::filesystem::path& file);

// ffprobe's list of the packets of one stream of a local file (its stream
// specifier, as media::video_stream_specifier gives it): one line
// "{pts_time},{duration_time}" per packet, the input as for ffprobe_args.
std::expected<Argv, jobs::StageError> ffprobe_packet_args(const std::filesystem::path& file,
                                                          std::string_view stream_specifier);

// The fraction 0.0 to 1.0 of one "PROGRESS <downloaded> <total> <estimate>"
// line; the estimate stands in only for an unreadable total ("NA"). None
// for any other line, an unreadable count, a divisor of 0 or less, or a
// result that is not a number.
std::optional<double> parse_progress_line(std::string_view line);

// Sentence and retry decision for the downloader's error text (its last
// standard-error lines joined with "\n"); never interrupted. A page the
// site answers with HTTP 404 or 410 is an unavailable video: permanent.
jobs::StageError classify_download_error(std::string_view error_text);

// The human-made caption code to fetch for the job's language (none or
// "auto" for unknown), else for the video's language, else English.
// Comparisons are exact: a code qualifies when it equals the language or
// begins with the language and "-".
std::optional<std::string> choose_subtitle_language(const media::SourceInfo& info,
                                                    const std::optional<std::string>& job_language);

// Human-made captions first, then automatic ones (the video's own spoken
// language track "-orig" preferred where the language is unknown).
std::optional<CaptionChoice> choose_caption_language(
    const media::SourceInfo& info, const std::optional<std::string>& job_language);

// The automatic track for a code: "<code>-orig", else the code itself, else
// the first "<code>-…" entry; each a separate pass over the list in order.
std::optional<std::string> find_auto_caption_language(const std::vector<std::string>& codes,
                                                      std::string_view code);

}  // namespace quillory::pipeline
