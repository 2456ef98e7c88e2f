// One picture of a job that the article may show: a still taken from the
// video or a generated illustration (an entry of "frames.json").
//
// JSON form, described once below: the nine keys in declared order; the
// four optional fields written as null when empty. Reading: `id`,
// `timestamp_ms`, `path`, `dhash` and `sharpness` are required; the
// optional ones may be absent or null; `sharpness` and `usefulness` take any
// JSON number; unknown keys are skipped. Plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "util/json_codec.hpp"

namespace quillory::media {

struct FrameRecord {
  std::string id;  // unique within its job: "f" + timestamp padded to 8 digits, or "ai..."
  std::int64_t timestamp_ms = 0;            // the moment of the video shown
  std::string path;                         // relative to the job folder: "frames/{id}.jpg"
  std::string dhash;                        // difference hash, 16 lower-case hex digits
  double sharpness = 0.0;                   // sharpness measure, one decimal place
  std::optional<std::string> caption;       // set by frame understanding
  std::optional<std::string> frame_type;    // set by frame understanding; "ai_illustration"
  std::optional<std::string> visible_text;  // text read off the picture
  std::optional<double> usefulness;         // 0 to 1, set by frame understanding

  bool operator==(const FrameRecord&) const = default;
};

}  // namespace quillory::media

namespace quillory::util::json {

template <>
struct Record<media::FrameRecord> {
  using F = media::FrameRecord;
  static constexpr std::string_view name = "FrameRecord";
  static constexpr auto fields = std::tuple{
      field("id", &F::id),
      field("timestamp_ms", &F::timestamp_ms),
      field("path", &F::path),
      field("dhash", &F::dhash),
      field("sharpness", &F::sharpness),
      field("caption", &F::caption),
      field("frame_type", &F::frame_type),
      field("visible_text", &F::visible_text),
      field("usefulness", &F::usefulness),
  };
};

}  // namespace quillory::util::json
