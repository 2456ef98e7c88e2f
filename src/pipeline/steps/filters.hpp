// What the facts and verdicts steps share: the transcript cut into chunks
// under a word limit, the screen lines of a time range, the timed lines the
// model is shown, the check every reply item passes against its chunk
// before it is kept, and the turning of line picks into facts.
//
// A word is a maximal run of characters that are not Unicode White_Space.
// Kinds compare as exact bytes ("fact", "step", "positive", "negative",
// "price", "limitation"). Evidence is found by plain substring search over
// normalize_for_match texts. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/numbers.hpp"
#include "writing/planning.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// Consecutive segments of one transcript, never empty; views into the
// transcript, which must outlive the chunk.
struct TranscriptChunk {
  std::span<const media::Segment> segments;
  int64_t start_ms() const { return segments.front().start_ms; }
  int64_t end_ms() const { return segments.back().end_ms; }
};

// The visible text of one frame and the frame's time.
struct ScreenLine {
  int64_t time_ms = 0;
  std::string text;  // as stored, untrimmed
  bool operator==(const ScreenLine&) const = default;
};

// Every segment in exactly one chunk, in order: a chunk is closed before a
// segment that would take its words past `word_limit`, so only a chunk of
// one segment holds more. No segments, no chunks.
std::vector<TranscriptChunk> transcript_chunks(std::span<const media::Segment> segments,
                                               uint64_t word_limit);

// The frames, in order, with start_ms <= time <= end_ms and a visible text
// that is not blank.
std::vector<ScreenLine> screen_lines_in_range(std::span<const media::FrameRecord> frames,
                                              int64_t start_ms, int64_t end_ms);

// "[<start_ms>] " and the segment's text trimmed.
std::string timed_line(const media::Segment& segment);
// "[<time_ms>] " and the text as stored.
std::string timed_line(const ScreenLine& line);

// The item when it passes against its chunk, with its statement single-
// spaced and its time moved to where the evidence is. In order, it is
// dropped when: it is "positive" and no segment holds the evidence; the
// statement is empty; it is "negative" or "limitation" and an untested or
// speculative remark; the evidence has fewer than three words; the kind is
// unknown; neither the joined segments, a segment nor a screen line holds
// the evidence; it is "price" and a number of its statement is neither said
// in the segments (numbers_said_in_transcript in `spoken`, so "forty two
// thousand" gives 42000) nor written in the screen lines. The
// time becomes the first segment's holding the evidence, else the first
// screen line's; it stays as given when only the joined segments hold it
// (evidence across two segments).
std::optional<writing::Verdict> check_reply_item(writing::Verdict item,
                                                 std::span<const media::Segment> segments,
                                                 std::span<const ScreenLine> screen_lines,
                                                 const text::Language& spoken);

// New items for the picks, in pick order: each names a line (1-based) of
// `lines`, whose single-spaced text of five or more words becomes both
// statement and evidence, timed at the segment's start. Skipped: a line out
// of range; an unknown kind; a "negative" or "limitation" that is an
// untested or speculative remark; a repeat of a chunk item or an earlier
// new item, by equal time or near_duplicate statement.
std::vector<writing::Verdict> facts_from_picks(std::span<const writing::Pick> picks,
                                               std::span<const media::Segment> lines,
                                               std::span<const writing::Verdict> chunk_items);

}  // namespace quillory::pipeline
