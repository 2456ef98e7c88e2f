/*
 * Pins down the rules that turn a video's duration, transcript and chapters into topics, using
 * literal inputs and no job, database or model server. One group covers the overlapping windows in
 * which a transcript is read, another the checks and clean-up of topics that a model returned, and
 * the last the substitute topics made from chapters or even slices. Results are mostly compared
 * whole, so the order, the exact times and the wording of messages all count. Many rows sit one
 * millisecond either side of a limit.
 */
#include "pipeline/plan/topic_rules.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::pipeline {
namespace topic_rules_test {

using writing::Topic;
using Topics = std::vector<Topic>;
using Windows = std::vector<TopicWindow>;
using Texts = std::vector<std::string>;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The start time is what the slice tests depend on; the fixed one-second length just makes the
// segment well formed.
media::Segment segment(int64_t start_ms, std::string text) {
  return {start_ms, start_ms + 1000, std::move(text), {}};
}

TEST(TopicWindows, NineMinutesEveryEightWithAShortLastOneMerged) {
  struct Case {
    int64_t duration;
    Windows windows;
  };
  // Up to 720'000 ms stays one window. Beyond that, windows of 540'000 start every 480'000, so
  // neighbours share 60'000. At 1'079'999 a third window from 960'000 would hold 119'999, under
  // two minutes, so the second window runs to the end instead; at 1'080'000 it holds exactly
  // 120'000 and stays. Zero and negative durations pass through as the end of a single window.
  for (const auto& c : std::to_array<Case>({
           {0, {{0, 0}}},
           {-5, {{0, -5}}},
           {kMin, {{0, kMin}}},
           {720'000, {{0, 720'000}}},
           {720'001, {{0, 540'000}, {480'000, 720'001}}},
           {1'079'999, {{0, 540'000}, {480'000, 1'079'999}}},
           {1'080'000, {{0, 540'000}, {480'000, 1'020'000}, {960'000, 1'080'000}}},
           {1'800'000,
            {{0, 540'000}, {480'000, 1'020'000}, {960'000, 1'500'000}, {1'440'000, 1'800'000}}},
       })) {
    SCOPED_TRACE(c.duration);
    EXPECT_EQ(topic_windows(c.duration), c.windows);
  }
}

TEST(TopicWindows, BogusDurationCountsAsOneHundredHours) {
  // The cap is 360'000'000 ms, which is 750 steps of 480'000, so the last window starts at step
  // 749. Without a cap, kMax would ask for trillions of windows.
  for (int64_t duration : {kLongestWindowedVideoMs, kLongestWindowedVideoMs + 1, kMax}) {
    SCOPED_TRACE(duration);
    const Windows windows = topic_windows(duration);
    ASSERT_EQ(windows.size(), 750u);
    EXPECT_EQ(windows.back(), (TopicWindow{749 * 480'000, kLongestWindowedVideoMs}));
    for (std::size_t i = 1; i < windows.size(); ++i) {
      ASSERT_EQ(windows[i].start_ms, windows[i - 1].start_ms + 480'000);
    }
  }
}

TEST(TopicRangeProblems, EmptyReversedAndOutsideTopics) {
  const std::string outside =
      "some topics fall outside the range 60000\u2013120000 ms; use only timestamps from the "
      "transcript";
  struct Case {
    std::string_view name;
    Topics topics;
    Texts problems;
  };
  // Times may miss the range by 5'000 ms: 55'000 passes for a start of 60'000 and 54'999 does not.
  // The last row has one fault of each sort and expects both messages, in this order.
  for (const auto& c : std::to_array<Case>({
           {"none", {}, {"no topics were returned"}},
           {"within tolerance", {{"A", "", 55'000, 90'000}, {"B", "", 90'000, 125'000}}, {}},
           {"5001 ms early", {{"A", "", 54'999, 90'000}}, {outside}},
           {"5001 ms late", {{"A", "", 60'000, 125'001}}, {outside}},
           {"zero length first",
            {{"A", "", 70'000, 70'000}, {"B", "", 0, 90'000}},
            {"some topics end before they start", outside}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(topic_range_problems(c.topics, 60'000, 120'000), c.problems);
  }
  // The tolerance saturates instead of overflowing at the ends of the range.
  EXPECT_EQ(topic_range_problems(Topics{{"A", "", kMin, kMax}}, kMin, kMax), Texts{});
}

TEST(NormalizeTopics, ClampsSortsMergesAndTrims) {
  struct Case {
    std::string_view name;
    Topics in;
    Topics out;
  };
  // Titles are compared without case or punctuation, and the earlier spelling is kept. With equal
  // starts the sort must be stable: "Second" stays ahead and swallows "First", which ends sooner;
  // the other order would give "First" to 30'000 and "Second" from there to 40'000. A title of
  // just a space and a no-break space counts as blank.
  for (const auto& c : std::to_array<Case>({
           {"equal titles merge, longer summary",
            {{"Setup", "short", 0, 60'000}, {"setup!", "the longer one", 50'000, 90'000}},
            {{"Setup", "the longer one", 0, 90'000}}},
           {"equal summary length keeps the earlier",
            {{"Setup", "aaa", 0, 60'000}, {"SETUP", "bbb", 10'000, 30'000}},
            {{"Setup", "aaa", 0, 60'000}}},
           {"inside the previous one dropped",
            {{"Intro", "", 0, 60'000}, {"Detail", "", 30'000, 50'000}},
            {{"Intro", "", 0, 60'000}}},
           {"overlapping one starts at the previous end",
            {{"Intro", "", 0, 60'000}, {"Detail", "", 30'000, 70'000}},
            {{"Intro", "", 0, 60'000}, {"Detail", "", 60'000, 70'000}}},
           {"equal titles across a gap",
            {{"Export", "", 0, 10'000}, {"Export", "", 50'000, 60'000}},
            {{"Export", "", 0, 60'000}}},
           {"gap between different titles stays",
            {{"B", "", 50'000, 60'000}, {"A", "", 0, 10'000}},
            {{"A", "", 0, 10'000}, {"B", "", 50'000, 60'000}}},
           {"equal starts keep input order",
            {{"Second", "", 20'000, 40'000}, {"First", "", 20'000, 30'000}},
            {{"Second", "", 20'000, 40'000}}},
           {"outside the bounds, zero length and blank titles dropped",
            {{"Late", "", 200'000, 300'000},
             {"Point", "", 5'000, 5'000},
             {" \u00a0", "", 0, 10'000},
             {"Kept", "", -50'000, 10'000}},
            {{"Kept", "", 0, 10'000}}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_topics(c.in, 0, 100'000), c.out);
  }
  EXPECT_EQ(normalize_topics({{"A", "", 0, 10}}, 10, 0), Topics{});  // lower above upper
}

TEST(SliceTopic, TitledFromFirstSegmentAtOrAfterTheStart) {
  const std::vector<media::Segment> segments = {
      segment(0, "too early"),
      segment(30'000, "  one two three four five six seven eight nine ten  "),
      segment(90'000, "   "),
  };
  // The search starts at 10'000, so the segment at 0 is passed over. The one at 30'000 is taken
  // although it lies after the slice's end: the end does not limit the search.
  EXPECT_EQ(slice_topic(segments, 10'000, 20'000, 0),
            (Topic{"one two three four five six seven eight",
                   "one two three four five six seven eight nine ten", 10'000, 20'000}));
  // The first segment at or after 60'000 is the blank one, so the title falls back to the index
  // plus one. From 100'000 on there is no segment at all, with the same outcome.
  EXPECT_EQ(slice_topic(segments, 60'000, 120'000, 2), (Topic{"Part 3", "", 60'000, 120'000}));
  EXPECT_EQ(slice_topic(segments, 100'000, 120'000, 0), (Topic{"Part 1", "", 100'000, 120'000}));

  const std::vector<media::Segment> long_text = {segment(0, std::string(250, 'x'))};
  EXPECT_EQ(slice_topic(long_text, 0, 1, 0).summary, std::string(200, 'x'));

  // A Japanese line is cut after its eighth word, not kept whole.
  const std::vector<media::Segment> japanese = {
      segment(0, "これはペンです。これはペンです。これはペンです。")};
  EXPECT_EQ(slice_topic(japanese, 0, 1, 0).title, "これはペンです。これはペンです。");
}

TEST(FallbackTopics, EqualSlicesUnlessThreeUsableChapters) {
  struct Case {
    int64_t duration;
    std::size_t count;
    int64_t length;
  };
  // The count is the duration divided by 90'000, rounded to nearest and at least one: 135'000
  // gives 1.5 and so 2, while 600'000 gives 6.67 and so 7.
  for (const auto& c : std::to_array<Case>({
           {100'000, 1, 100'000},
           {135'000, 2, 67'500},
           {600'000, 7, 85'714},
           {-90'000, 1, -90'000},
           {kMax, 4000, 90'000},
       })) {
    SCOPED_TRACE(c.duration);
    const Topics topics = fallback_topics({}, {}, c.duration);
    ASSERT_EQ(topics.size(), c.count);
    EXPECT_EQ(topics[0].end_ms - topics[0].start_ms, c.length);
    EXPECT_EQ(topics.back().end_ms, std::min(c.duration, kLongestWindowedVideoMs));
    EXPECT_EQ(topics.back().title, fmt::format("Part {}", c.count));
  }
  // Slice lengths are rounded down to 85'714, so the seventh starts at 6 × 85'714 = 514'284 and
  // takes the remainder up to the full duration.
  EXPECT_EQ(fallback_topics({}, {}, 600'000)[6], (Topic{"Part 7", "", 514'284, 600'000}));

  const std::vector<media::Segment> segments = {segment(0, "Hello and welcome")};
  const std::vector<media::Chapter> two = {{0, 20'000, "Intro"}, {20'000, 44'999, "Main"}};
  EXPECT_EQ(fallback_topics(segments, two, 44'999),
            (Topics{{"Hello and welcome", "Hello and welcome", 0, 44'999}}));

  const std::vector<media::Chapter> chapters = {{0, 20'000, " Intro "},
                                                {20'000, 20'000, "Empty"},
                                                {20'000, 40'000, "  "},
                                                {20'000, 50'000, "Setup"},
                                                {50'000, 90'000, "Export"}};
  // The zero-length and the blank-titled chapter do not count, which leaves exactly the three that
  // are needed. Titles are trimmed and double as summaries, and "Export" is cut from 90'000 to the
  // duration.
  EXPECT_EQ(fallback_topics(segments, chapters, 80'000),
            (Topics{{"Intro", "Intro", 0, 20'000},
                    {"Setup", "Setup", 20'000, 50'000},
                    {"Export", "Export", 50'000, 80'000}}));
}

}  // namespace topic_rules_test
}  // namespace quillory::pipeline
