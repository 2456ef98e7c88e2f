// Reading caption files (WebVTT, and SRT, which reads the same way) into
// timed cues, and cues into transcript segments.
//
// Only timing lines ("start --> end [settings]") and the text lines after
// them matter: headers, notes, styles and cue numbers hold no timing line
// and are skipped. A cue runs to the next blank line; its lines lose their
// markup (every "<...>", which also drops the inline word times of
// automatic captions), six common entities are decoded, and white space
// runs become one space. Times are taken as written: cues are neither
// sorted nor checked against each other.
//
// Human-made captions become one segment per cue, consecutive cues of the
// same text merged. Automatic captions repeat each line over several cues;
// each line is kept once, in the cue that first shows it. Nothing fails:
// text without a usable cue gives an empty list. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/transcript.hpp"

namespace quillory::media {

struct CaptionCue {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  std::vector<std::string> lines;  // cleaned, in file order; never empty, no empty line
  bool operator==(const CaptionCue&) const = default;
};

// The cues of a caption file, in file order.
std::vector<CaptionCue> parse_webvtt_captions(std::string_view text);

// "mm:ss.fff" or "hh:mm:ss.fff" (a comma may stand for the point) as
// milliseconds, rounded half away from zero and saturated; fields have no
// range limits. None for any other shape.
std::optional<int64_t> parse_vtt_timestamp(std::string_view text);

// One cleaned caption text line: markup removed, entities decoded, white
// space collapsed and trimmed.
std::string clean_caption_line(std::string_view line);

// Human-made captions: one segment per cue, its lines joined with a space;
// a cue whose text equals the last segment's only extends that segment's
// end (to the later of the two).
std::vector<Segment> parse_captions(std::string_view text);

// Automatic captions: a line shown again while it is among the last four
// lines kept is dropped; a cue with no new line only extends the last
// segment's end, a cue with new lines gives a segment of those lines.
std::vector<Segment> parse_auto_captions(std::string_view text);

}  // namespace quillory::media
