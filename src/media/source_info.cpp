/*
 * Builds a SourceInfo from one of two foreign JSON documents, yt-dlp's or ffprobe's, and moves it
 * to and from the job folder. Small typed readers on top of `member` yield nothing for a missing
 * or wrongly typed key, so the two parsers can fall back to defaults instead of failing. For
 * ffprobe, one video stream is chosen first, and the index, picture size and second-choice
 * duration all come from it. The stored form takes another path: the strict record reader and
 * writer driven by the field tables in the header.
 */
#include "media/source_info.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "util/convert.hpp"
#include "util/fsio.hpp"
#include "util/json_read.hpp"
#include "util/parse_number.hpp"
#include "util/unicode.hpp"

namespace quillory::media {
namespace fs = std::filesystem;
namespace {

using Json = nlohmann::json;

// Gives a pointer into `object`, not a copy, so it is valid only while the parsed document lives
// and stays unchanged. A key holding JSON null still gives a non-null pointer; the callers' type
// checks sort that out.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// Keys of an object whose value is a non-empty array, in byte order.
std::vector<std::string> caption_languages(const Json& doc, std::string_view key,
                                           std::string_view excluded) {
  std::vector<std::string> out;
  const Json* tracks = member(doc, key);
  if (!tracks || !tracks->is_object()) return out;
  for (const auto& [lang, list] : tracks->items()) {
    // A language listed with an empty array has no tracks to offer, so it is left out like the
    // excluded key.
    if (lang == excluded || !list.is_array() || list.empty()) continue;
    out.push_back(lang);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Chapter> chapters_of(const Json& doc) {
  std::vector<Chapter> out;
  const Json* list = member(doc, "chapters");
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    auto start = number_member(item, "start_time");
    auto end = number_member(item, "end_time");
    auto title = string_member(item, "title");
    // A chapter lacking a usable start, end or title is dropped whole, and the others are kept.
    if (!start || !end || !title) continue;
    out.push_back({util::seconds_to_ms(*start), util::seconds_to_ms(*end), std::move(*title)});
  }
  return out;
}

// A number written with a fraction, such as 2.0, is stored as floating point and gives none here,
// whereas number_member accepts it.
std::optional<int64_t> integer_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return value->get<int64_t>();
}

bool is_cover_picture(const Json& stream) {
  const Json* disposition = member(stream, "disposition");
  return disposition && integer_member(*disposition, "attached_pic").value_or(0) != 0;
}

// A "duration" member of ffprobe's, in whole milliseconds, when usable.
std::optional<int64_t> usable_duration_member(const Json* object) {
  auto text = object ? string_member(*object, "duration") : std::nullopt;
  auto seconds = text ? util::parse_real(*text) : std::nullopt;
  if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
  int64_t ms = util::seconds_to_ms(*seconds);
  // "63.500000" gives 63500 and passes; "360000.001" gives 360000001, one past the limit, and
  // counts as no duration.
  if (!is_usable_duration_ms(ms)) return std::nullopt;
  return ms;
}

// The container's duration, else the chosen stream's, else the longest of
// the streams'; 0 when none is usable.
int64_t ffprobe_duration_ms(const Json* format, const Json* streams, const Json& video) {
  // `format` may be null, but `streams` must point to an array, as the loop below dereferences it
  // unchecked. The caller ensures this by having found `video` in it.
  if (auto ms = usable_duration_member(format)) return *ms;
  if (auto ms = usable_duration_member(&video)) return *ms;
  int64_t longest = 0;
  for (const Json& stream : *streams)
    longest = std::max(longest, usable_duration_member(&stream).value_or(0));
  return longest;
}

// A picture side in pixels; none when ffprobe gave no usable one.
std::optional<int64_t> picture_side(const Json& stream, std::string_view key) {
  auto side = integer_member(stream, key);
  if (!side || *side <= 0 || *side > (1 << 20)) return std::nullopt;
  return side;
}

// The video stream ffmpeg would pick; null when there is none.
const Json* chosen_video_stream(const Json* streams) {
  // Each video stream gets a score and the highest wins. A cover picture scores 0 and any other
  // stream at least 1, so a 1280 × 720 video (921601) beats a 3000 × 3000 cover, and so does a
  // video of unknown size. Starting from -1 lets a lone cover still be chosen.
  if (!streams || !streams->is_array()) return nullptr;
  const Json* best = nullptr;
  int64_t best_score = -1;
  for (const Json& stream : *streams) {
    if (string_member(stream, "codec_type") != "video") continue;
    // Clamping both sides to 2^20 keeps the product within 2^40, so the score cannot overflow, and
    // turns negative sizes into 0.
    int64_t width = std::clamp<int64_t>(integer_member(stream, "width").value_or(0), 0, 1 << 20);
    int64_t height = std::clamp<int64_t>(integer_member(stream, "height").value_or(0), 0, 1 << 20);
    int64_t score = is_cover_picture(stream) ? 0 : 1 + width * height;
    // Strictly greater, so the first of equal streams stays chosen.
    if (score > best_score) {
      best = &stream;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

std::expected<SourceInfo, std::string> parse_source_info(std::string_view ytdlp_json) {
  auto parsed = util::parse_json_value(ytdlp_json);
  if (!parsed) return std::unexpected("unexpected yt-dlp output: " + parsed.error().text());
  const Json& doc = *parsed;
  SourceInfo info;
  info.title = string_member(doc, "title").value_or(std::string(kUntitledVideo));
  // Stored without the usable-length check that ffprobe's durations pass, so work is sized through
  // working_duration_ms rather than from this value.
  if (auto seconds = number_member(doc, "duration"))
    info.duration_ms = util::seconds_to_ms(*seconds);
  info.uploader = string_member(doc, "uploader");
  info.language = string_member(doc, "language");
  info.chapters = chapters_of(doc);
  info.subtitle_langs = caption_languages(doc, "subtitles", "live_chat");
  // Automatic captions keep a "live_chat" key: only human-made lists drop it.
  info.auto_caption_langs = caption_languages(doc, "automatic_captions", {});
  info.webpage_url = string_member(doc, "webpage_url");
  const Json* live = member(doc, "is_live");
  // The type is tested before get<bool>, which throws on anything but a boolean; a null or text
  // value reads as not live.
  info.is_live = live && live->is_boolean() && live->get<bool>();
  return info;
}

std::expected<SourceInfo, std::string> parse_ffprobe_output(std::string_view ffprobe_json,
                                                            std::string_view default_title) {
  auto parsed = util::parse_json_value(ffprobe_json);
  if (!parsed) return std::unexpected("unexpected ffprobe output: " + parsed.error().text());
  const Json& doc = *parsed;
  const Json* streams = member(doc, "streams");
  const Json* video = chosen_video_stream(streams);
  // Also covers a missing or non-array "streams", for which the chooser returns null. Past this
  // point `streams` and `video` are both valid.
  if (!video) return std::unexpected("this file has no video track");

  SourceInfo info;
  // May stay none when ffprobe gave no integer index; video_stream_specifier then falls back to
  // "V:0".
  info.video_stream = integer_member(*video, "index");
  info.video_width = picture_side(*video, "width");
  info.video_height = picture_side(*video, "height");
  const Json* format = member(doc, "format");
  const Json* tags = format ? member(*format, "tags") : nullptr;
  auto title = tags ? string_member(*tags, "title") : std::nullopt;
  info.title = title ? std::move(*title) : std::string(default_title);
  // Only a text duration is read ("63.500000"); ffprobe writes "N/A" when
  // it has none.
  info.duration_ms = ffprobe_duration_ms(format, streams, *video);
  return info;
}

std::string default_video_title(const fs::path& file) {
  if (!file.has_filename()) return "Video";
  std::string stem = file.stem().string();
  // The check looks at the stem alone, so odd bytes in the extension do not cost the file its
  // title.
  if (!util::unicode::is_valid_utf8(stem)) return "Video";
  return stem;
}

std::string video_stream_specifier(std::optional<int64_t> video_stream) {
  return video_stream ? std::to_string(*video_stream) : "V:0";
}

std::string video_stream_map(std::optional<int64_t> video_stream, std::size_t input) {
  return std::to_string(input) + ":" + video_stream_specifier(video_stream);
}

std::string source_info_to_json(const SourceInfo& info) {
  return util::json::to_json(info, util::JsonStyle::pretty);
}

std::expected<SourceInfo, util::JsonError> parse_video_info(std::string_view text) {
  return util::json::read_json<SourceInfo>(text);
}

std::expected<SourceInfo, AppError> load_source_info(const fs::path& job_dir) {
  auto bytes = util::read_file_bytes(job_dir / kSourceInfoFile);
  if (!bytes) return std::unexpected(bytes.error());
  auto info = parse_video_info(*bytes);
  if (!info) return std::unexpected(AppError::internal(info.error().text()));
  // The value is moved out explicitly because `info` has a different error type from the result;
  // returning `*info` would copy every string and list.
  return std::move(*info);
}

std::expected<void, AppError> save_source_info(const fs::path& job_dir, const SourceInfo& info) {
  return util::write_file_atomic(job_dir / kSourceInfoFile, source_info_to_json(info));
}

}  // namespace quillory::media
