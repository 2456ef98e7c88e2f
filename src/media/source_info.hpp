// What the job's source is: title, length, chapters, caption languages,
// page address and whether it is live. The probe stage builds a SourceInfo
// from the downloader's metadata (parse_source_info) or from ffprobe's
// report of a local file (parse_ffprobe_output) and stores it as
// "source.json"; every later stage reads that file with parse_video_info.
//
// "source.json" is written pretty-printed with all nine keys, an absent
// optional text as null, and a tenth, "video_stream", when a file was
// probed, with "video_width" and "video_height" when ffprobe gave them. Reading it is strict: keys
// in any order, unknown keys skipped, a repeated key, a missing required key, a null outside the
// three optional texts, or a time that is not a whole signed 64-bit integer
// fails with the JSON reader's message; an absent `auto_caption_langs` reads
// as an empty list.
//
// The downloader's and ffprobe's documents are read leniently instead: a
// key of an unexpected type takes its default, and only text that is not
// JSON at all fails. Times given in seconds become whole milliseconds,
// rounded half away from zero and saturated to the signed 64-bit range.
// Plain values and pure functions, except load/save, which touch only
// "source.json". Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "util/json_codec.hpp"

namespace quillory::media {

struct Chapter {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::string title;
  bool operator==(const Chapter&) const = default;
};

struct SourceInfo {
  std::string title;
  int64_t duration_ms = 0;  // 0 when unknown
  std::optional<std::string> uploader;
  std::optional<std::string> language;  // as the downloader reports it
  std::vector<Chapter> chapters;
  std::vector<std::string> subtitle_langs;      // human-made captions, byte order
  std::vector<std::string> auto_caption_langs;  // automatic captions, byte order
  std::optional<std::string> webpage_url;
  bool is_live = false;
  // The file's stream every ffmpeg run of the job reads pictures from
  // (ffprobe's "index"); none when no file was probed.
  std::optional<int64_t> video_stream;
  // That stream's picture size, when ffprobe gave one: what one decoded
  // picture costs in memory.
  std::optional<int64_t> video_width;
  std::optional<int64_t> video_height;
  bool operator==(const SourceInfo&) const = default;
};

inline constexpr std::string_view kSourceInfoFile = "source.json";
inline constexpr std::string_view kUntitledVideo = "Untitled video";

// The downloader's "-J" document. Fails only when the text is not JSON:
// "unexpected yt-dlp output: <reader error>".
std::expected<SourceInfo, std::string> parse_source_info(std::string_view ytdlp_json);

// ffprobe's "-show_format -show_streams" document. Fails with
// "unexpected ffprobe output: <reader error>" for text that is not JSON and
// "this file has no video track" when no stream has codec_type "video".
// `default_title` is used when the container has no "title" tag. The video
// stream is chosen as ffmpeg would pick one itself: the one with the most
// pixels, a cover picture ("attached_pic") only when there is no other,
// the first of equals. The duration is the container's, else the chosen
// stream's, else the longest of the other streams'; each is taken only
// when it is usable (is_usable_duration_ms), and 0 when none is: a length
// that reads "nan", "abc", 0, a negative number or more than 100 hours
// says nothing about the file.
std::expected<SourceInfo, std::string> parse_ffprobe_output(std::string_view ffprobe_json,
                                                            std::string_view default_title);

// The title of a local file without a title tag: its file name without the
// last extension ("talk.final.mp4" gives "talk.final", ".hidden" stays
// whole); "Video" when there is no file name or it is not valid UTF-8.
std::string default_video_title(const std::filesystem::path& file);

// A job's video file and the stream its pictures are read from.
struct VideoSource {
  std::filesystem::path file;
  std::optional<int64_t> stream;  // as SourceInfo::video_stream
};

// The stream specifier of those pictures, for ffmpeg and ffprobe alike:
// the chosen stream's index ("2"), else "V:0" (the first video stream that
// is no cover picture).
std::string video_stream_specifier(std::optional<int64_t> video_stream);

// ffmpeg's "-map" value for the pictures of input `input`: its stream
// `video_stream` ("1:2"), or, when none was chosen, its first video stream
// that is no cover picture ("1:V:0").
std::string video_stream_map(std::optional<int64_t> video_stream, std::size_t input = 0);

// "source.json" as text, and back (the reader's error on failure).
std::string source_info_to_json(const SourceInfo& info);
std::expected<SourceInfo, util::JsonError> parse_video_info(std::string_view text);

// "source.json" in a job folder. Loading fails with kind not_found when the
// file is missing, kind internal with the file system's reason when it
// cannot be read and kind internal carrying exactly the reader's error when
// it does not parse. Saving replaces the file whole or leaves it unchanged,
// failing with kind internal. Requires: `job_dir` exists (for saving).
std::expected<SourceInfo, AppError> load_source_info(const std::filesystem::path& job_dir);

// The longest video any stage sizes its work by: 100 hours.
inline constexpr int64_t kLongestVideoMs = 360'000'000;

// The duration that sizes work (windows, slices, sections, moments,
// frames): `duration_ms` held at kLongestVideoMs, so a bogus length from
// the downloader or ffprobe cannot make a stage take unbounded time or
// memory. The stored value stays as it was read.
constexpr int64_t working_duration_ms(int64_t duration_ms) {
  return duration_ms > kLongestVideoMs ? kLongestVideoMs : duration_ms;
}
// A length a video can have: above 0 and at most kLongestVideoMs.
constexpr bool is_usable_duration_ms(int64_t duration_ms) {
  return duration_ms > 0 && duration_ms <= kLongestVideoMs;
}
std::expected<void, AppError> save_source_info(const std::filesystem::path& job_dir,
                                               const SourceInfo& info);

}  // namespace quillory::media

namespace quillory::util::json {

template <>
struct Record<media::Chapter> {
  using R = media::Chapter;
  static constexpr std::string_view name = "Chapter";
  static constexpr auto fields = std::tuple{
      field("start_ms", &R::start_ms),
      field("end_ms", &R::end_ms),
      field("title", &R::title),
  };
};

template <>
struct Record<media::SourceInfo> {
  using R = media::SourceInfo;
  static constexpr std::string_view name = "SourceInfo";
  static constexpr auto fields = std::tuple{
      field("title", &R::title),
      field("duration_ms", &R::duration_ms),
      field("uploader", &R::uploader),
      field("language", &R::language),
      field("chapters", &R::chapters),
      field("subtitle_langs", &R::subtitle_langs),
      field("auto_caption_langs", &R::auto_caption_langs, kAbsentDefault),
      field("webpage_url", &R::webpage_url),
      field("is_live", &R::is_live),
      field("video_stream", &R::video_stream, kSkipNone),
      field("video_width", &R::video_width, kSkipNone),
      field("video_height", &R::video_height, kSkipNone),
  };
};

}  // namespace quillory::util::json
