// The deterministic core of the topics stage: the overlapping windows a
// video is cut into for the model, the problems of a model's topics for a
// range, the cleaning of a topic list into an ordered, non-overlapping one,
// and topics made without a model (one per stretch, from chapters, or from
// equal slices).
//
// Times are signed milliseconds; every comparison is signed and no
// arithmetic overflows for any i64 input. A duration beyond 100 hours
// counts as 100 hours where windows or slices are made, so a bogus
// duration yields at most 750 windows or 4000 slices. Problem texts are
// lower-case English sentences that go back to the model. Pure functions;
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/source_info.hpp"
#include "media/transcript.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

// One stretch of the video handed to one model call.
struct TopicWindow {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
  bool operator==(const TopicWindow&) const = default;
};

inline constexpr int64_t kLongestWindowedVideoMs = media::kLongestVideoMs;  // 100 hours

// Up to 12 minutes: the one window [0, duration] (also for a duration of 0
// or below). Longer: 9-minute windows every 8 minutes, the last ending at
// the duration; a last window of at most 119999 ms is merged into the one
// before it.
std::vector<TopicWindow> topic_windows(int64_t duration_ms);

// What is wrong with the topics for the range [start_ms, end_ms]: exactly
// "no topics were returned" for none; otherwise, in this order and each at
// most once, "some topics end before they start" (a topic of zero length
// counts) and "some topics fall outside the range {start}–{end} ms; use
// only timestamps from the transcript" (a topic more than 5000 ms outside).
// Empty when the topics pass.
std::vector<std::string> topic_range_problems(std::span<const writing::Topic> topics,
                                              int64_t start_ms, int64_t end_ms);

// The topics clamped into [lower_ms, upper_ms], without those of no length
// or a blank title, stably sorted by start, then walked: a topic whose
// title equals the previous one's by normalize_for_match is merged into it
// (the later end; the longer summary in bytes, the earlier on a tie), even
// across a gap; one inside the previous topic is dropped; one overlapping
// it starts at its end. Empty when lower_ms > upper_ms.
std::vector<writing::Topic> normalize_topics(std::vector<writing::Topic> topics, int64_t lower_ms,
                                             int64_t upper_ms);

// A topic for [start_ms, end_ms] titled from the first segment starting at
// or after start_ms (wherever it ends): its first eight words, and its
// first 200 characters as the summary; "Part <index + 1>" with an empty
// summary when there is no such segment or its text is blank.
writing::Topic slice_topic(std::span<const media::Segment> segments, int64_t start_ms,
                           int64_t end_ms, std::size_t index);

// Topics from the chapters that have a length and a non-blank title (title
// and summary both the trimmed title), normalized over [0, duration], when
// there are three or more of them. Otherwise round(duration / 90000) equal
// slices (halves away from zero; at least 1), the last ending at the
// duration, each a slice_topic.
std::vector<writing::Topic> fallback_topics(std::span<const media::Segment> segments,
                                            std::span<const media::Chapter> chapters,
                                            int64_t duration_ms);

}  // namespace quillory::pipeline
