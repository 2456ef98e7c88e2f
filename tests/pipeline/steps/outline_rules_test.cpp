/*
 * Checks the rules that size an outline, examine a model's reply, and turn replies, topics or
 * chapters into finished sections. The size gives a word target and a range of section counts, and
 * a reply is checked against such a range. Sections made from replies, topics or chapters carry an
 * empty id and unclean text; finish_outline sorts, clamps, splits and tidies them and gives out
 * the ids. Most tests are tables of cases whose name appears in the failure trace. All times are
 * in milliseconds, and several cases use the ends of int64_t to show that the arithmetic does not
 * overflow.
 */
#include "pipeline/steps/outline_rules.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_write.hpp"

namespace quillory::pipeline {
namespace outline_rules_test {

using records::ArticleFormat;
using writing::Outline;
using writing::OutlineReply;
using writing::OutlineSection;
using writing::OutlineSectionReply;
using writing::Topic;
using Texts = std::vector<std::string>;
using Sections = std::vector<OutlineSection>;
using Chapters = std::vector<media::Chapter>;

// In milliseconds, as are all times here.
constexpr int64_t kMinute = 60'000;

OutlineSection section(std::string heading, int64_t start_ms, int64_t end_ms,
                       Texts key_points = {"point"}) {
  // The id stays empty because finish_outline numbers the sections only after it has sorted and
  // split them.
  return {"", std::move(heading), std::move(key_points), start_ms, end_ms, {}};
}

// Heading and times of each section, for compact expectations.
struct Span {
  std::string heading;
  int64_t start_ms, end_ms;
  // EXPECT_EQ on two vectors of spans needs this comparison.
  bool operator==(const Span&) const = default;
};
std::vector<Span> spans(const Sections& sections) {
  std::vector<Span> out;
  for (const OutlineSection& s : sections) out.push_back({s.heading, s.start_ms, s.end_ms});
  return out;
}

// The word target and the length of the video together set the range of section counts, and the
// words per section then follow from that size alone.
TEST(OutlineSize, TargetWordsSectionRangeAndWordsPerSection) {
  struct Case {
    std::string_view name;
    // An empty target takes the default of the format: 2500 words for long form, 600 for a
    // summary, 900 for bullets. A given target is held between 300 and 6000.
    std::optional<uint32_t> target;
    ArticleFormat format;
    int64_t duration;
    OutlineSize size;
    uint32_t per_section;
  };
  const auto long_form = ArticleFormat::long_form;
  // For long videos the ranges fit (words - 300) / 300, rounded, give or take one, within 2 to 14.
  // So 1050 words give 2.5, rounded to 3, hence 2 to 4; 6000 give 19, held at 14, hence 13 to 14.
  // A short video lowers the count: 2500 words get 6 to 8 sections at 10 minutes but 2 to 3 at 20
  // seconds.
  for (const auto& c : std::to_array<Case>({
           {"long form default, 10 min", {}, long_form, 10 * kMinute, {2500, 6, 8}, 314},
           {"summary default, 3 min", {}, ArticleFormat::summary, 3 * kMinute, {600, 2, 3}, 150},
           {"bullets default: by words 2",
            {},
            ArticleFormat::bullets,
            60 * kMinute,
            {900, 2, 3},
            300},
           {"100 counts as 300", 100, long_form, 60 * kMinute, {300, 2, 3}, 60},
           {"9000 counts as 6000", 9000, long_form, 60 * kMinute, {6000, 13, 14}, 438},
           {"1050: 2.5 rounds away from zero", 1050, long_form, 60 * kMinute, {1050, 2, 4}, 250},
           {"20 s counts as a minute", 2500, long_form, 20'000, {2500, 2, 3}, 500},
           {"duration 0", 2500, long_form, 0, {2500, 2, 3}, 500},
           {"negative duration", 2500, long_form, -kMinute, {2500, 2, 3}, 500},
           {"300 at duration 0", 300, long_form, 0, {300, 2, 3}, 60},
           {"huge duration",
            6000,
            long_form,
            std::numeric_limits<int64_t>::max(),
            {6000, 13, 14},
            438},
       })) {
    SCOPED_TRACE(c.name);
    records::JobOptions options;
    options.target_words = c.target;
    options.format = c.format;
    const OutlineSize size = outline_size(options, c.duration);
    EXPECT_EQ(size, c.size);
    // The expected figures fit (words - 300) divided by the whole-number midpoint of the range,
    // held between 60 and 500. For 2500 words and 6 to 8 sections that is 2200 / 7 = 314; with 2
    // to 3 sections it would be 1100, so 500 is returned; 300 words leave nothing to share, so 60
    // is.
    EXPECT_EQ(outline_words_per_section(size), c.per_section);
  }
  // A list article of 1200 words keeps each of its seven (or more) items.
  records::JobOptions list;
  // As a plain article 1200 words would allow 2 to 4 sections. The list type opens the range to 2
  // to 14, so that items are not merged to fit.
  list.target_words = 1200;
  list.content_type = records::ContentType::listicle;
  const OutlineSize size = outline_size(list, 10 * kMinute);
  EXPECT_EQ(size, (OutlineSize{1200, 2, 14}));
  // The midpoint of 2 and 14 is 8, and 900 / 8 is 112 after the fraction is dropped.
  EXPECT_EQ(outline_words_per_section(size), 112u);
  // So does an interview of three minutes with a question every half minute.
  records::JobOptions interview = list;
  // The copy keeps the target of 1200 words, so only the content type and the shorter duration
  // differ from the list above.
  interview.content_type = records::ContentType::interview;
  EXPECT_EQ(outline_size(interview, 3 * kMinute), (OutlineSize{1200, 2, 14}));
}

// The checks come in a fixed order: count, title, times, key points. Each adds at most one issue,
// however many sections break the rule.
TEST(CheckOutlineReply, FourChecksInOrder) {
  const std::string count = "write between 6 and 8 sections (you wrote 9)";
  const std::string times = "every section needs startMs < endMs within 0\u2013600000 ms";
  const std::string points = "every section needs at least one key point";
  // Builds n good sections and swaps in `first` as the one under test. With n = 0 there is no
  // first section to replace, so the argument is dropped.
  auto reply_of = [](std::size_t n, OutlineSectionReply first, std::string title = "Title") {
    OutlineReply reply;
    reply.title = std::move(title);
    reply.sections.assign(n, OutlineSectionReply{"H", {"p"}, 0, 60'000});
    if (n > 0) reply.sections[0] = std::move(first);
    return reply;
  };
  const OutlineSectionReply fine{"H", {"p"}, 0, 60'000};
  struct Case {
    std::string_view name;
    OutlineReply reply;
    Texts issues;
  };
  // An end may lie a little past the duration: 4000 ms over passes, 6000 ms over does not, though
  // the message names only the bare duration. Blank means white space of any kind, including a tab
  // and the wide space U+3000. Without sections there is nothing whose times or key points could
  // be wrong, so only two issues remain.
  for (const auto& c : std::to_array<Case>({
           {"passes", reply_of(6, fine), {}},
           {"end 4000 ms past the duration", reply_of(6, {"H", {"p"}, 0, 604'000}), {}},
           {"end 6000 ms past the duration", reply_of(6, {"H", {"p"}, 0, 606'000}), {times}},
           {"negative start", reply_of(6, {"H", {"p"}, -1, 1000}), {times}},
           {"zero length", reply_of(6, {"H", {"p"}, 5000, 5000}), {times}},
           {"blank key points only", reply_of(6, {"H", {" ", ""}, 0, 1000}), {points}},
           {"no key points", reply_of(6, {"H", {}, 0, 1000}), {points}},
           {"all four, count first",
            reply_of(9, {"H", {"\t"}, 0, 0}, " \u3000"),
            {count, "the title is empty", times, points}},
           {"no sections: only the first two",
            reply_of(0, fine, ""),
            {"write between 6 and 8 sections (you wrote 0)", "the title is empty"}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_outline_reply(c.reply, 600'000, 6, 8), c.issues);
  }
  OutlineReply all_blank = reply_of(6, fine);
  // Six sections break the same rule, and still the issue is listed once.
  for (OutlineSectionReply& s : all_blank.sections) s.key_points = {" "};
  EXPECT_EQ(check_outline_reply(all_blank, 600'000, 6, 8), Texts{points});
  // The tolerance past the end cannot simply be added to the largest int64_t; an overflow there
  // would make every end look too late.
  EXPECT_EQ(check_outline_reply(reply_of(6, fine), std::numeric_limits<int64_t>::max(), 6, 8),
            Texts{});
}

// Sections are clamped to the video, ordered by start, freed of overlaps and split when longer
// than 15 minutes. Only heading and times are compared here.
TEST(FinishOutline, SplitsLongSectionsAndTidies) {
  struct Case {
    std::string_view name;
    Sections in;
    int64_t duration;
    std::vector<Span> out;
  };
  const int64_t hour = 60 * kMinute;
  // A section gets as few equal parts as keep each within 15 minutes: 40 minutes need three of
  // 800,000 ms. For 900,001 ms the halves meet at 450,000 and the last part takes the odd
  // millisecond. In the overlap case B lies wholly inside A and goes, while C starts inside A and
  // is moved to A's end. "Late" lies beyond the duration, so clamping leaves it no length.
  for (const auto& c : std::to_array<Case>({
           {"1 ms over 15 minutes",
            {section("A", 0, 900'001)},
            hour,
            {{"A", 0, 450'000}, {"A (continued)", 450'000, 900'001}}},
           {"exactly 15 minutes stays whole",
            {section("A", 0, 900'000)},
            hour,
            {{"A", 0, 900'000}}},
           {"40 minutes in three parts",
            {section(" Long  one ", 0, 40 * kMinute)},
            hour,
            {{"Long one", 0, 800'000},
             {"Long one (continued)", 800'000, 1'600'000},
             {"Long one (continued)", 1'600'000, 2'400'000}}},
           {"inside dropped, overlapping shortened",
            {section("B", 60'000, 90'000), section("A", 0, 120'000),
             section("C", 100'000, 150'000)},
            hour,
            {{"A", 0, 120'000}, {"C", 120'000, 150'000}}},
           {"equal starts keep their order",
            {section("First", 0, 10'000), section("Second", 0, 20'000)},
            hour,
            {{"First", 0, 10'000}, {"Second", 10'000, 20'000}}},
           {"clamped, blank heading and empty range dropped",
            {section(" ", 0, 10'000), section("Late", 70'000, 90'000), section("Early", -5, 5)},
            60'000,
            {{"Early", 0, 5}}},
           {"negative duration counts as 0", {section("A", 0, 10)}, -1, {}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(finish_outline("T", "S", c.in, c.duration).sections), c.out);
  }
}

// Whatever duration a caller passes, one section never becomes more than
// 400 parts (100 hours of 15-minute parts).
TEST(FinishOutline, TheSplitIsBounded) {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  const Outline outline = finish_outline("T", "", {section("All", 0, kMost)}, kMost);
  ASSERT_EQ(outline.sections.size(), 400u);
  // The parts have equal length, so the second starts at one 400th of the whole.
  EXPECT_EQ(outline.sections[1].start_ms, kMost / 400);
  // 400 does not divide kMost; 207 ms are left over. The last part must therefore end at the
  // section's own end, not at 400 times the part length.
  EXPECT_EQ(outline.sections.back().end_ms, kMost);
}

// The longer section comes first in the input but starts later, and at 1,000,000 ms it is split in
// two. Numbering follows the final order, so its parts become s2 and s3.
TEST(FinishOutline, IdsKeyPointsAndFraming) {
  const Outline outline = finish_outline(
      "  Title ", "\tSummary\n",
      {section("  Two   words ", 500'000, 1'500'000, {"  keep  as written ", " ", ""}),
       section("s9", 0, 100'000, {" "})},
      2'000'000);
  ASSERT_EQ(outline.sections.size(), 3u);
  // "s9" is the heading here, not an id. A section whose key points are all blank is kept, with an
  // empty list.
  EXPECT_EQ(outline.sections[0], (OutlineSection{"s1", "s9", {}, 0, 100'000, {}}));
  EXPECT_EQ(outline.sections[1].id, "s2");
  EXPECT_EQ(outline.sections[1].heading, "Two words");
  // Blank key points are dropped and the rest stay untouched, inner and outer spaces included,
  // while headings have their white space tidied. Both parts of a split section carry the full
  // list.
  EXPECT_EQ(outline.sections[1].key_points, Texts{"  keep  as written "});
  EXPECT_EQ(outline.sections[2].id, "s3");
  EXPECT_EQ(outline.sections[2].heading, "Two words (continued)");
  EXPECT_EQ(outline.sections[2].key_points, Texts{"  keep  as written "});
  EXPECT_EQ(outline.title, "Title");
  EXPECT_EQ(outline.summary, "Summary");
  // The function leaves these fields empty, including the source; outline_from_topics is one place
  // that sets a keyword and a source.
  EXPECT_EQ(outline.focus_keyword, "");
  EXPECT_EQ(outline.secondary_keywords, Texts{});
  EXPECT_EQ(outline.angle, "");
  EXPECT_EQ(outline.source, "");
}

// While there are more topics than allowed, the two neighbours with the shortest joint span become
// one section. Only neighbours are joined, so the order in time is kept.
TEST(OutlineFromTopics, MergesShortestAdjacentPairs) {
  const std::vector<Topic> topics = {{"A", "a", 0, 10'000},
                                     {"B", " ", 10'000, 20'000},
                                     {"C", "c", 20'000, 50'000},
                                     {"D", "d", 50'000, 60'000},
                                     {"E", "e", 60'000, 100'000}};
  const Outline outline = outline_from_topics(topics, " My Video ", 100'000, 3);
  // Spans: AB 20000 first, then CD 40000 before AB-C 50000.
  EXPECT_EQ(
      spans(outline.sections),
      (std::vector<Span>{{"A & B", 0, 20'000}, {"C & D", 20'000, 60'000}, {"E", 60'000, 100'000}}));
  // Merging joins the headings with "&" and puts the key points one after another. B has a blank
  // summary, so its title stands in as the key point.
  EXPECT_EQ(outline.sections[0].key_points, (Texts{"a", "B"}));
  EXPECT_EQ(outline.sections[0].id, "s1");
  EXPECT_EQ(outline.title, "My Video");
  // The keyword is the title as passed in, lowercased but not trimmed, whereas the outline's own
  // title is trimmed.
  EXPECT_EQ(outline.focus_keyword, " my video ");
  EXPECT_EQ(outline.source, "topics");

  // Without topics there are still a title and a keyword. Lowercasing must also reach letters
  // outside ASCII, as in "Ünterwegs".
  const Outline none = outline_from_topics({}, "  Ünterwegs  ", 100'000, 3);
  EXPECT_EQ(none.sections, Sections{});
  EXPECT_EQ(none.title, "Ünterwegs");
  EXPECT_EQ(none.focus_keyword, "  ünterwegs  ");
  // A limit of 0 counts as 1, so merging stops at one section instead of running out of pairs.
  EXPECT_EQ(outline_from_topics(topics, "T", 100'000, 0).sections.size(), 1u);

  // AB and BC both span 20000: the first pair merges.
  const std::vector<Topic> tie = {{"A", "a", 0, 10'000},
                                  {"B", "b", 10'000, 20'000},
                                  {"C", "c", 20'000, 30'000},
                                  {"D", "d", 30'000, 90'000}};
  EXPECT_EQ(
      spans(outline_from_topics(tie, "T", 100'000, 3).sections),
      (std::vector<Span>{{"A & B", 0, 20'000}, {"C", 20'000, 30'000}, {"D", 30'000, 90'000}}));
}

// A chapter becomes a section if it is long enough, has a title, and no single section covers half
// of it or more.
TEST(AddMissingChapters, AddsChaptersTheSectionsBarelyCover) {
  struct Case {
    std::string_view name;
    Sections sections;
    Chapters chapters;
    std::vector<Span> out;
  };
  // Coverage is taken section by section, not added up: two sections of 20,000 ms cover two thirds
  // of the 60,000 ms chapter together, yet it is added. New sections go to the end, out of time
  // order, and count when later chapters are looked at, so "Inside" is left out once "One" is in.
  // In the last case end minus start does not fit in int64_t and would turn negative if simply
  // subtracted.
  for (const auto& c : std::to_array<Case>({
           {"19999 ms too short", {}, {{0, 19'999, "Short"}}, {}},
           {"blank title", {}, {{0, 60'000, " \t"}}, {}},
           {"covered to exactly half",
            {section("A", 0, 30'000)},
            {{0, 60'000, "Ch"}},
            {{"A", 0, 30'000}}},
           {"two sections a third each",
            {section("A", 0, 20'000), section("B", 20'000, 40'000)},
            {{0, 60'000, " Ch "}},
            {{"A", 0, 20'000}, {"B", 20'000, 40'000}, {"Ch", 0, 60'000}}},
           {"empty list: every eligible chapter, not one inside a first just added",
            {},
            {{0, 60'000, "One"}, {10'000, 40'000, "Inside"}, {60'000, 90'000, "Two"}},
            {{"One", 0, 60'000}, {"Two", 60'000, 90'000}}},
           {"a chapter over the whole range is long, not negative",
            {},
            {{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "All"}},
            {{"All", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spans(add_missing_chapters(c.sections, c.chapters)), c.out);
  }
  // The trimmed title serves as heading and as the only key point; the id is still empty.
  EXPECT_EQ(add_missing_chapters({}, Chapters{{0, 60'000, " Ch "}}),
            (Sections{{"", "Ch", {"Ch"}, 0, 60'000, {}}}));
}

TEST(KeywordFitsArticleLanguage, FollowsTheVideoOrNamesTheSameLanguage) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt output, keyword;
    bool fits;
  };
  // Without a usable output language (none, "auto" or the unknown "xx") the article follows the
  // video, and the keyword fits whatever its own language. Otherwise the keyword's language must
  // be known and match; region and letter case do not matter, so "de-AT" accepts "DE".
  for (const auto& c : std::to_array<Case>({
           {{}, "de", true},
           {"de-AT", "DE", true},
           {"fr", {}, false},
           {"auto", {}, true},
           {"xx", "de", true},
           {"fr", "de", false},
           {"fr", "xx", false},
       })) {
    SCOPED_TRACE(c.output.value_or("(none)") + " / " + c.keyword.value_or("(none)"));
    const auto article = prompts::article_language(c.output, std::nullopt, "/nonexistent");
    EXPECT_EQ(keyword_fits_article_language(c.keyword, article), c.fits);
  }
}

TEST(OutlinePromptValues, TopicsJsonAndReplySections) {
  const std::vector<Topic> topics = {{"Set \"up\"", "Ünïcode", 0, 60'000}, {"B", "", -5, 7}};
  // The keys come in alphabetical order, letters outside ASCII stay as they are, and quotation
  // marks are escaped. Times are passed on unchecked, even a negative start.
  EXPECT_EQ(util::write_json(topics_prompt_json(topics)),
            R"([{"endMs":60000,"startMs":0,"summary":"Ünïcode","title":"Set \"up\""},)"
            R"({"endMs":7,"startMs":-5,"summary":"","title":"B"}])");
  EXPECT_EQ(util::write_json(topics_prompt_json({})), "[]");

  // The reply is copied as it stands, with the spaces around the heading and the blank key point.
  // Tidying is left to finish_outline.
  EXPECT_EQ(sections_from_reply({{" H ", {" p ", ""}, 5, 9}}),
            (Sections{{"", " H ", {" p ", ""}, 5, 9, {}}}));
  // An empty summary is replaced by the topic's title, so each section here has a key point.
  EXPECT_EQ(topic_sections(topics), (Sections{{"", "Set \"up\"", {"Ünïcode"}, 0, 60'000, {}},
                                              {"", "B", {"B"}, -5, 7, {}}}));
}

}  // namespace outline_rules_test
}  // namespace quillory::pipeline
