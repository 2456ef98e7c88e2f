/*
 * Pure functions that work out time windows and clean topic lists, with no state between calls. A
 * long duration is cut into overlapping windows by topic_windows; topics returned for such a
 * window go through topic_range_problems, which only reports, and normalize_topics, which repairs
 * by clamping, sorting and merging. When there are no usable topics, slice_topic makes one from
 * the transcript, and fallback_topics makes a whole list from chapters or from slices. The lists
 * from normalize_topics are in start order without overlaps, and callers may rely on that.
 */
#include "pipeline/plan/topic_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "util/saturating.hpp"
#include "text/keys.hpp"
#include "text/transcript_range.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {

namespace unicode = util::unicode;
using writing::Topic;

namespace {

constexpr int64_t kSingleWindowMs = 720'000;
constexpr int64_t kWindowMs = 540'000;
// A step shorter than the window makes neighbouring windows share 540000 - 480000 = 60000 ms.
constexpr int64_t kWindowStepMs = 480'000;
constexpr int64_t kShortestLastWindowMs = 120'000;
constexpr int64_t kRangeToleranceMs = 5'000;
constexpr double kSliceMs = 90'000.0;
constexpr std::size_t kTitleWords = 8;
constexpr std::size_t kSummaryChars = 200;

// Merges `topic` into the last one when their titles match; false otherwise.
bool merge_equal_title(Topic& last, Topic& topic) {
  // The title of `last` is the one that stays. On a mismatch neither topic is touched, so the
  // caller can still move `topic` into its list.
  if (text::normalize_for_match(last.title) != text::normalize_for_match(topic.title)) {
    return false;
  }
  last.end_ms = std::max(last.end_ms, topic.end_ms);
  if (topic.summary.size() > last.summary.size()) last.summary = std::move(topic.summary);
  return true;
}

}  // namespace

std::vector<TopicWindow> topic_windows(int64_t duration_ms) {
  if (duration_ms <= kSingleWindowMs) return {{0, duration_ms}};
  const int64_t d = std::min(duration_ms, kLongestWindowedVideoMs);
  std::vector<TopicWindow> windows;
  for (int64_t s = 0; s < d; s += kWindowStepMs) {
    windows.push_back({s, std::min(s + kWindowMs, d)});
    // Without this stop a further window could lie wholly inside the previous one: for 1000000 ms
    // the second window already runs 480000 to 1000000, yet a third would start at 960000.
    if (s + kWindowMs >= d) break;
  }
  // For 1050000 ms the third window is 960000 to 1050000, only 90000 long, so it goes and the
  // second becomes 480000 to 1050000. The size test keeps a window there to extend.
  if (windows.size() > 1 &&
      windows.back().end_ms - windows.back().start_ms < kShortestLastWindowMs) {
    const int64_t end = windows.back().end_ms;
    windows.pop_back();
    windows.back().end_ms = end;
  }
  return windows;
}

std::vector<std::string> topic_range_problems(std::span<const Topic> topics, int64_t start_ms,
                                              int64_t end_ms) {
  if (topics.empty()) return {"no topics were returned"};
  std::vector<std::string> problems;
  if (std::ranges::any_of(topics, [](const Topic& t) { return t.start_ms >= t.end_ms; })) {
    problems.emplace_back("some topics end before they start");
  }
  // Saturating, since a range near the ends of int64_t would otherwise overflow. A topic exactly
  // 5000 ms outside still passes.
  const int64_t lowest = util::saturating_add(start_ms, -kRangeToleranceMs);
  const int64_t highest = util::saturating_add(end_ms, kRangeToleranceMs);
  if (std::ranges::any_of(
          topics, [&](const Topic& t) { return t.start_ms < lowest || t.end_ms > highest; })) {
    problems.push_back(fmt::format(
        "some topics fall outside the range {}\u2013{} ms; use only timestamps from the transcript",
        start_ms, end_ms));
  }
  return problems;
}

std::vector<Topic> normalize_topics(std::vector<Topic> topics, int64_t lower_ms, int64_t upper_ms) {
  // std::clamp needs its lower bound not to exceed the upper one, so this must come before the
  // loop.
  if (lower_ms > upper_ms) return {};
  std::vector<Topic> kept;
  for (Topic& t : topics) {
    // A topic wholly outside the range has both ends clamped to the same bound, so the length test
    // below drops it.
    t.start_ms = std::clamp(t.start_ms, lower_ms, upper_ms);
    t.end_ms = std::clamp(t.end_ms, lower_ms, upper_ms);
    if (t.end_ms > t.start_ms && !unicode::trim(t.title).empty()) kept.push_back(std::move(t));
  }
  std::ranges::stable_sort(kept, {}, &Topic::start_ms);
  std::vector<Topic> out;
  for (Topic& t : kept) {
    if (out.empty()) {
      out.push_back(std::move(t));
    } else if (merge_equal_title(out.back(), t)) {
      continue;
    } else if (t.start_ms < out.back().end_ms) {
      if (t.end_ms <= out.back().end_ms) continue;
      // Topics 0 to 100 and 50 to 150 become 0 to 100 and 100 to 150.
      t.start_ms = out.back().end_ms;
      out.push_back(std::move(t));
    } else {
      out.push_back(std::move(t));
    }
  }
  return out;
}

Topic slice_topic(std::span<const media::Segment> segments, int64_t start_ms, int64_t end_ms,
                  std::size_t index) {
  Topic topic{fmt::format("Part {}", index + 1), "", start_ms, end_ms};
  const auto first = std::ranges::find_if(
      segments, [&](const media::Segment& s) { return s.start_ms >= start_ms; });
  if (first == segments.end()) return topic;
  const std::string_view text = unicode::trim(first->text);
  if (text.empty()) return topic;
  topic.title = text::single_spaced(text, kTitleWords);
  topic.summary = util::take_chars(text, kSummaryChars);
  return topic;
}

std::vector<Topic> fallback_topics(std::span<const media::Segment> segments,
                                   std::span<const media::Chapter> chapters, int64_t duration_ms) {
  const int64_t d = std::min(duration_ms, kLongestWindowedVideoMs);
  std::vector<Topic> from_chapters;
  for (const media::Chapter& c : chapters) {
    const std::string title(unicode::trim(c.title));
    if (c.end_ms > c.start_ms && !title.empty()) {
      from_chapters.push_back({title, title, c.start_ms, c.end_ms});
    }
  }
  // The count is taken before normalizing, so merged titles or chapters beyond d can leave fewer
  // than three topics, or none.
  if (from_chapters.size() >= 3) return normalize_topics(std::move(from_chapters), 0, d);

  // d is at most 100 hours, so the count stays within 4000 and fits.
  const double rounded = std::round(static_cast<double>(d) / kSliceMs);
  // At least one slice also keeps the division below from dividing by zero when d is 0.
  const int64_t n = rounded < 2.0 ? 1 : static_cast<int64_t>(rounded);
  const int64_t length = d / n;
  std::vector<Topic> slices;
  for (int64_t i = 0; i < n; ++i) {
    // The last slice takes the remainder of the division: 250001 ms gives 3 slices of 83333, and
    // the third ends at 250001 instead of 249999.
    const int64_t end = i + 1 == n ? d : (i + 1) * length;
    slices.push_back(slice_topic(segments, i * length, end, static_cast<std::size_t>(i)));
  }
  return slices;
}

}  // namespace quillory::pipeline
