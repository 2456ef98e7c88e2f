// What a stage run knows about the terms of its video, gathered once and
// read by every section clean-up of the run: the recurring capitalised
// phrases and the name-like words shown on screen, the screen terms with
// their frame times, the names said in the video, and the word sets of the
// screen texts and of the transcript. Also the texts of the frames and
// segments inside a time range, and the term alignment of one text.
//
// A word here is a maximal run of letters (Unicode Alphabetic); digits and
// every other character separate words. Word sets hold lower-cased words
// (full mapping, root locale). Times are signed milliseconds and every
// range [from, to] is inclusive at both ends.
//
// The stage owns its TermContext; everything else reads it by reference.
// Pure functions; any thread, as long as a context being read is not
// changed at the same time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/filters.hpp"
#include "text/sentences.hpp"

namespace quillory::text {

// A term cut from one frame's visible text, with that frame's time.
struct TimedTerm {
  int64_t timestamp_ms = 0;
  std::string term;
  bool operator==(const TimedTerm&) const = default;
};

struct TermContext {
  // Rare capitalised screen phrases nobody says (distinct_terms_of_texts).
  NameLists phrases;
  // The screen words is_proper_term accepts, sorted, each once.
  std::vector<std::string> proper_terms;
  // split_terms of each frame's visible text, in frame order.
  std::vector<TimedTerm> timed_terms;
  // The names said in the video; empty until set_term_names.
  NameLists names;
  // The words of all visible texts, lower-cased.
  WordSet screen_words;
  // The words of all transcript segments, lower-cased.
  WordSet transcript_words;
};

// The context of a job's frames and transcript, `names` empty.
TermContext collect_screen_terms(std::span<const media::FrameRecord> frames,
                                 std::span<const media::Segment> segments);

// The same context with `names` replaced.
TermContext set_term_names(TermContext context, NameLists names);

// The visible text of every frame that has one (an empty text included),
// in frame order.
std::vector<std::string> collect_frame_screen_texts(std::span<const media::FrameRecord> frames);

// The visible texts of the frames that have one and whose time lies in
// [from_ms, to_ms], in frame order.
std::vector<std::string> screen_texts_in_range(std::span<const media::FrameRecord> frames,
                                               int64_t from_ms, int64_t to_ms);

// The trimmed texts of the segments overlapping [from_ms, to_ms] (end_ms >=
// from_ms and start_ms <= to_ms), in order.
std::vector<std::string> segment_texts_in_range(std::span<const media::Segment> segments,
                                                int64_t from_ms, int64_t to_ms);

// align_terms_with_screen of the text with the timed terms whose time
// lies within 15,000 ms of [from_ms, to_ms], in their order (none near: an
// empty term list).
std::string align_section_terms(const TermContext& context, std::string_view text, int64_t from_ms,
                                int64_t to_ms);

// ms + delta, held at the ends of the 64-bit range instead of overflowing.
int64_t shift_ms(int64_t ms, int64_t delta);

}  // namespace quillory::text
