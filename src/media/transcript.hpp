// The transcript of a job ("transcript.json"): timed segments of spoken
// text, each with its timed words.
//
// JSON form, described once below: `Transcript` {source, language,
// segments}, `Segment` {start_ms, end_ms, text, words}, `Word` {start_ms,
// end_ms, text}, keys written in that order, `language` as null when
// absent, `words` always written (an empty list as []). Reading: every key
// is required except `language` (absent or null: none) and `words` (absent:
// empty; null is refused); unknown keys are skipped. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/json_codec.hpp"

namespace quillory::media {

struct Word {
  std::int64_t start_ms = 0;  // from the start of the video
  std::int64_t end_ms = 0;
  std::string text;

  bool operator==(const Word&) const = default;
};

struct Segment {
  std::int64_t start_ms = 0;  // from the start of the video
  std::int64_t end_ms = 0;
  std::string text;         // the words of this piece, on one line
  std::vector<Word> words;  // may be empty (caption transcripts)

  bool operator==(const Segment&) const = default;
};

struct Transcript {
  std::string source;                   // "subtitles", "auto-captions" or "whisper"; any text reads
  std::optional<std::string> language;  // spoken language code; none when unknown
  std::vector<Segment> segments;        // in the order the producer made them

  bool operator==(const Transcript&) const = default;
};

}  // namespace quillory::media

namespace quillory::util::json {

template <>
struct Record<media::Word> {
  static constexpr std::string_view name = "Word";
  static constexpr auto fields = std::tuple{
      field("start_ms", &media::Word::start_ms),
      field("end_ms", &media::Word::end_ms),
      field("text", &media::Word::text),
  };
};

template <>
struct Record<media::Segment> {
  static constexpr std::string_view name = "Segment";
  static constexpr auto fields = std::tuple{
      field("start_ms", &media::Segment::start_ms),
      field("end_ms", &media::Segment::end_ms),
      field("text", &media::Segment::text),
      field("words", &media::Segment::words, kAbsentDefault),
  };
};

template <>
struct Record<media::Transcript> {
  static constexpr std::string_view name = "Transcript";
  static constexpr auto fields = std::tuple{
      field("source", &media::Transcript::source),
      field("language", &media::Transcript::language),
      field("segments", &media::Transcript::segments),
  };
};

}  // namespace quillory::util::json
