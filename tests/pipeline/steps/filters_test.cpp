/*
 * Pins down how a transcript and its on-screen text are cut up for the model, and which of the
 * model's claims about them survive. Segments become word-limited chunks and frames become timed
 * screen lines; reply items are then tested against both by evidence, kind and statement, and take
 * the time of the line that backs them. Picks go another way, turning whole transcript lines into
 * items.
 */
#include "pipeline/steps/filters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/checks.hpp"

namespace quillory::pipeline {
namespace filters_test {

using writing::Pick;
using writing::Verdict;
using Segments = std::vector<media::Segment>;
using Verdicts = std::vector<Verdict>;

media::Segment segment(int64_t start_ms, std::string text) {
  return {start_ms, start_ms + 2000, std::move(text), {}};
}

std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "w" : " w";
  return out;
}

// A nullopt text means the frame has none, which is a different input from a blank string.
media::FrameRecord frame(int64_t time_ms, std::optional<std::string> visible_text) {
  media::FrameRecord f;
  f.id = "f" + std::to_string(time_ms);
  f.timestamp_ms = time_ms;
  f.visible_text = std::move(visible_text);
  return f;
}

TEST(TranscriptChunks, RunsUnderTheWordLimit) {
  struct Case {
    std::string_view name;
    std::vector<std::size_t> segment_words;
    std::vector<std::size_t> chunk_sizes;
  };
  // A chunk closes before the segment that would pass 1500 words: 700 + 700 fits, 200 more would
  // make 1600, so that segment opens the next chunk. 700 + 800 lands on the limit and still fits.
  // A segment of 2000 words is not split but stands alone, with no empty chunk before it.
  for (const auto& c : std::to_array<Case>({
           {"a long first segment alone", {2000, 100, 100}, {1, 2}},
           {"a long segment after a short one", {100, 2000}, {1, 1}},
           {"700, 700, 200", {700, 700, 200}, {2, 1}},
           {"exactly at the limit", {700, 800, 1}, {2, 1}},
           {"no segments", {}, {}},
       })) {
    SCOPED_TRACE(c.name);
    Segments segments;
    for (std::size_t n : c.segment_words) {
      segments.push_back(segment(static_cast<int64_t>(segments.size()) * 1000, words(n)));
    }
    std::vector<std::size_t> sizes;
    // Chunks are views into this vector, so comparing addresses proves order and contiguity. The
    // vector must therefore outlive the chunks and not reallocate while they are in use.
    const media::Segment* next = segments.data();
    for (const TranscriptChunk& chunk : transcript_chunks(segments, 1500)) {
      EXPECT_EQ(chunk.segments.data(), next);  // consecutive, nothing skipped
      next += chunk.segments.size();
      sizes.push_back(chunk.segments.size());
    }
    EXPECT_EQ(sizes, c.chunk_sizes);
  }
  const Segments two = {segment(1000, "a"), segment(5000, "b")};
  const std::vector<TranscriptChunk> one = transcript_chunks(two, 1500);
  ASSERT_EQ(one.size(), 1u);
  // The span runs from the first segment's start to the last one's end, 5000 + 2000 = 7000.
  EXPECT_EQ(one[0].start_ms(), 1000);
  EXPECT_EQ(one[0].end_ms(), 7000);
}

TEST(ScreenLines, BothEndsIncludedAndBlankTextLeftOut) {
  const std::vector<media::FrameRecord> frames = {
      frame(999, "too early"),   frame(1000, " Start "), frame(1500, "   "),
      frame(1600, std::nullopt), frame(2000, "End"),     frame(2001, "too late")};
  // Both limits are inside the range. White-space-only text is treated like missing text, yet a
  // kept text is not trimmed.
  EXPECT_EQ(screen_lines_in_range(frames, 1000, 2000),
            (std::vector<ScreenLine>{{1000, " Start "}, {2000, "End"}}));
  // A screen line keeps its own leading space after the separator, while a segment's text is
  // trimmed.
  EXPECT_EQ(timed_line(ScreenLine{1000, " Start "}), "[1000]  Start ");
  EXPECT_EQ(timed_line(segment(125'400, "\t said \n")), "[125400] said");
}

class CheckReplyItem : public ::testing::Test {
 protected:
  // The evidence strings below quote these lines, so rewording one changes which items are backed.
  // The last two segments share one sentence, which the cross-segment case needs.
  const Segments segments_ = {
      segment(1000, "Welcome to this look at the editor."),
      segment(5000, "The export takes about five minutes for a short clip."),
      segment(9000, "Pricing starts at 29 dollars per month."),
      segment(12'000, "And then it"),
      segment(14'000, "crashes on save, every time."),
  };
  const std::vector<ScreenLine> screen_ = {{7000, "Export queue: three jobs waiting"},
                                           {9500, "Plan: $29 / month"}};

  // The default time fits no segment or screen line, so a result with any other time took it from
  // the matched evidence.
  std::optional<Verdict> check(std::string kind, std::string statement, std::string evidence,
                               int64_t time_ms = 99'000) const {
    return check_reply_item({std::move(kind), std::move(statement), std::move(evidence), time_ms},
                            segments_, screen_, text::Language::english());
  }
};

TEST_F(CheckReplyItem, DropsWhatTheChunkDoesNotBack) {
  struct Case {
    std::string_view name, kind, statement, evidence;
  };
  // The quote "export takes about five" is found at 5000, so the rows using it fail on their
  // statement or kind. The first row's quote is on screen and would back a fact, but a positive
  // must be said in a segment. In the last row the quote is found too, but the chunk says 29, not
  // 30.
  for (const auto& c : std::to_array<Case>({
           {"positive seen only on screen", "positive", "The queue is clear.",
            "Export queue: three jobs"},
           {"blank statement", "fact", " \t ", "export takes about five"},
           {"untested negative", "negative", "They haven't tried the export.",
            "export takes about five"},
           {"speculative limitation", "limitation", "It seems to stall.",
            "export takes about five"},
           {"two-word evidence", "negative", "Export is slow.", "export takes"},
           {"kind in capitals", "Fact", "Export takes minutes.", "export takes about five"},
           {"unknown kind", "opinion", "Export takes minutes.", "export takes about five"},
           {"evidence nowhere", "fact", "It renders in 4K.", "renders in four k"},
           {"price the chunk does not name", "price", "It costs 30 dollars a month.",
            "starts at 29 dollars"},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(std::string(c.kind), std::string(c.statement), std::string(c.evidence)),
              std::nullopt);
  }
}

TEST_F(CheckReplyItem, KeepsBackedItemsAtTheEvidencesTime) {
  struct Case {
    std::string_view name, kind, statement, evidence;
    std::string kept_statement;
    int64_t time_ms;
  };
  // Matching ignores case and punctuation, yet the evidence comes back as the model wrote it; only
  // the statement has its white space tidied. "then it crashes on save" begins in the segment at
  // 12'000 and ends in the one at 14'000, so no single line gives a time and 99'000 stays.
  for (const auto& c : std::to_array<Case>({
           {"segment time", "negative", "  Export   is\nslow. ", "The EXPORT takes, about five",
            "Export is slow.", 5000},
           {"screen time for a fact", "fact", "Three jobs wait.", "Export queue: three jobs",
            "Three jobs wait.", 7000},
           {"price named in the chunk", "price", "It costs $29 per month.", "starts at 29 dollars",
            "It costs $29 per month.", 9000},
           {"across two segments keeps the model's time", "negative", "It crashes on save.",
            "then it crashes on save", "It crashes on save.", 99'000},
           {"positive said in a segment", "positive", "Welcome!", "look at the editor", "Welcome!",
            1000},
       })) {
    SCOPED_TRACE(c.name);
    const std::optional<Verdict> kept =
        check(std::string(c.kind), std::string(c.statement), std::string(c.evidence));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept,
              (Verdict{std::string(c.kind), c.kept_statement, std::string(c.evidence), c.time_ms}));
  }
}

// Japanese puts no spaces between words, so the minimum length of evidence needs the language's
// own word split. By white space the accepted quote would be one piece and fail like the one-word
// quote.
TEST(CheckReplyItemJapanese, EvidenceCountsItsWords) {
  const Segments said = {segment(4000, "書き出しには短い動画でも数分かかります。")};
  const auto check = [&](std::string evidence) {
    return check_reply_item({"fact", "書き出しには数分かかります。", std::move(evidence), 0}, said,
                            {}, text::Language("ja"));
  };
  EXPECT_EQ(check("書き出しには短い動画でも"),
            (Verdict{"fact", "書き出しには数分かかります。", "書き出しには短い動画でも", 4000}));
  EXPECT_EQ(check("書き出し"), std::nullopt);  // one word
}

TEST(CheckReplyItemPrices, NumbersMustBeInTheChunk) {
  const Segments plain = {segment(0, "the plan is cheap for everyone here")};
  // The quote is in the segment for each call, so the statement alone decides. A price without
  // digits can still be kept.
  const auto check = [&](std::string statement) {
    return check_reply_item({"price", std::move(statement), "the plan is cheap", 0}, plain, {},
                            text::Language::english());
  };
  EXPECT_EQ(check("It costs 10 dollars."), std::nullopt);
  EXPECT_EQ(check("It costs 1,000 a year."), std::nullopt);
  EXPECT_NE(check("It is cheap."), std::nullopt);
  // Grouping marks do not matter: 1,000 matches 1.000. Screen text counts for numbers even when
  // the quote itself was spoken.
  const std::vector<ScreenLine> shown = {{0, "Team plan 1.000 per year"}};
  EXPECT_NE(check_reply_item({"price", "It costs 1,000 a year.", "the plan is cheap", 0}, plain,
                             shown, text::Language::english()),
            std::nullopt);
}

// Prices said in words, in the video's language, back the same prices in
// digits; a price nobody says is still dropped.
TEST(CheckReplyItemPrices, NumbersSaidInWordsBackTheirDigits) {
  struct Case {
    std::string_view language, said, statement;
    bool kept;
  };
  // Prices compare by value: "forty two thousand" matches $42,000 but not $42,500, and dollars
  // with cents combine to 3.49. A statement may group digits with a comma, a point or a space.
  for (const auto& c : std::to_array<Case>({
           {"en", "the big shelf costs one hundred and fifty dollars",
            "The big shelf costs 150 dollars.", true},
           {"en", "the whole kitchen came to forty two thousand dollars",
            "The kitchen came to $42,000.", true},
           {"en", "the whole kitchen came to forty two thousand dollars",
            "The kitchen came to $42,500.", false},
           {"en", "the mug costs three dollars and forty nine cents", "The mug costs $3.49.", true},
           {"es", "la mesa cuesta cincuenta mil pesos", "La mesa cuesta 50.000 pesos.", true},
           {"cs", "stůl stojí dvacet pět tisíc korun", "Stůl stojí 25 000 Kč.", true},
           {"cs", "stůl stojí dvacet pět tisíc korun", "Stůl stojí 35 000 Kč.", false},
       })) {
    SCOPED_TRACE(c.statement);
    const Segments said = {segment(0, std::string(c.said))};
    const std::optional<Verdict> kept =
        check_reply_item({"price", std::string(c.statement), std::string(c.said), 0}, said, {},
                         text::Language(c.language));
    EXPECT_EQ(kept.has_value(), c.kept);
  }
}

// The backing test that the price filter and the placement of verdicts rest on.
TEST(StatementBackedByText, NumbersForPricesElseMostWordKeys) {
  struct Case {
    std::string_view kind, statement, text;
    bool backed;
  };
  // When a price has digits, the number decides: "Plans from 49." is enough, and shared words
  // without 49 are not. For other statements the need grows with length: "export crashes" backs
  // the five-word statement, but the six-word one needs "large" as well.
  for (const auto& c : std::to_array<Case>({
           {"price", "It costs $49 per month", "Plans from 49.", true},
           {"price", "It costs $49 per month", "It costs money per month", false},
           {"price", "Pricing is per month", "monthly pricing", true},  // no digits: word keys
           {"negative", "Crashes.", "it crashes", true},                // one key needs it
           {"negative", "Crashes.", "it stalls", false},
           {"negative", "Export crashes during rendering sometimes", "the export crashes", true},
           {"negative", "Export crashes during rendering sometimes", "the export", false},
           {"negative", "Export crashes while rendering large timelines", "export crashes", false},
           {"negative", "Export crashes while rendering large timelines", "export crashes, large",
            true},
       })) {
    SCOPED_TRACE(std::string(c.statement) + " / " + std::string(c.text));
    const Verdict v{std::string(c.kind), std::string(c.statement), "", 0};
    EXPECT_EQ(text::statement_backed_by_text(v, c.text, text::Language::english()), c.backed);
  }
}

TEST(FactsFromPicks, OneNewItemPerUsableLine) {
  const Segments lines = {
      segment(1000, "Open  the settings\tpanel and pick export"),
      segment(2000, "Too short line here"),
      segment(3000, "It seems to lag when the project grows"),
      segment(4000, "The render finished in under two minutes today"),
      segment(5000, "Click save to keep all of your changes"),
  };
  const Verdicts chunk_items = {{"fact", "Saving is quick.", "", 5000}};
  const std::vector<Pick> picks = {
      {-1, "fact"},   {INT64_MAX, "fact"}, {INT64_MIN, "fact"}, {0, "fact"},     {99, "fact"},
      {1, "fact"},    {1, "step"},         {2, "fact"},         {3, "negative"}, {3, "positive"},
      {4, "opinion"}, {5, "fact"},         {4, "price"}};
  const std::string first = "Open the settings panel and pick export";
  const std::string lag = "It seems to lag when the project grows";
  const std::string render = "The render finished in under two minutes today";
  EXPECT_EQ(facts_from_picks(picks, lines, chunk_items),
            (Verdicts{{"fact", first, first, 1000},
                      {"positive", lag, lag, 3000},
                      {"price", render, render, 4000}}));

  const Verdicts near = {{"fact", "The render finished in under two minutes", "", 0}};
  EXPECT_EQ(facts_from_picks(std::vector<Pick>{{4, "fact"}, {1, "fact"}}, lines, near),
            (Verdicts{{"fact", first, first, 1000}}));
  // Items already held are only compared against, not returned.
  EXPECT_EQ(facts_from_picks({}, lines, chunk_items), Verdicts{});

  // A Japanese line counts its words, not its one white-space piece.
  const Segments japanese = {segment(1000, "設定画面を開いて書き出しを選びます"),
                             segment(2000, "短い行")};
  const std::string open = "設定画面を開いて書き出しを選びます";
  EXPECT_EQ(facts_from_picks(std::vector<Pick>{{1, "step"}, {2, "fact"}}, japanese, {}),
            (Verdicts{{"step", open, open, 1000}}));
}

}  // namespace filters_test
}  // namespace quillory::pipeline
