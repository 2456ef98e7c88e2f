// The texts that describe one outline section's place in the video and in
// the article, built the same way for every model call about it: the
// transcript and the screen texts around it, its word budget, the end of
// what was written before it, and its blocks as plain prompt text.
//
// Around a section means its range widened by 10,000 ms on each side.
// Lengths count characters (Unicode scalar values) and cuts never split
// one; words are counted by util::count_words (white-space pieces, a piece
// of a script without spaces counting its ICU words).
// Nothing here fails, reads a file or calls a model. Pure functions; any
// thread; results are owned by the caller.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::text {

// Kept by the write stage for its review, audit and cohere passes; never
// written to a file.
struct SectionContext {
  std::string transcript;              // transcript_text_for_range around the section
  std::string screen_text;             // distinct screen texts around it, at most 500 characters
  std::string screen_lines;            // one line per frame around it
  std::vector<std::string> frame_ids;  // a copy of the section's frame ids
  uint32_t budget = 0;                 // the most words a rewrite may have
  bool operator==(const SectionContext&) const = default;
};

struct ScreenTexts {
  std::string screen_text;
  std::string screen_lines;
  bool operator==(const ScreenTexts&) const = default;
};

// The words of the segments whose start lies in [start_ms, end_ms) of the
// section; segments that only overlap it do not count.
uint64_t section_spoken_words(std::span<const media::Segment> segments,
                              const writing::OutlineSection& section);

// The section's context: budget min(max(2 × spoken words, 90),
// words_per_section); screen texts around it; the transcript from
// max(0, start − 10,000) to end + 10,000 within `transcript_budget` words.
SectionContext section_context(const writing::OutlineSection& section,
                               std::span<const media::FrameRecord> frames,
                               std::span<const media::Segment> segments, uint64_t transcript_budget,
                               uint32_t words_per_section);

// Over the frames with from_ms <= timestamp_ms <= to_ms, in frame order:
// the distinct visible texts (byte-equal ones once) that are not blank,
// joined with " | " and cut to 500 characters; and one line per frame,
// "- " + caption + " [text on screen: " + visible text + "]" (the bracket
// part only when the visible text is not empty), joined with "\n".
ScreenTexts screen_text_for_range(std::span<const media::FrameRecord> frames, int64_t from_ms,
                                  int64_t to_ms);

// The paragraph texts and list items (a list's items joined with one
// space) of the sections, joined with one space, of which the last 3000
// characters remain.
std::string previous_sections_tail(std::span<const writing::ArticleSection> sections);

// block_prompt_text of each block that gives one, joined with "\n".
std::string blocks_prompt_text(std::span<const writing::Block> blocks);

}  // namespace quillory::text
