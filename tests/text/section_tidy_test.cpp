/*
 * Checks the steps between a written section and the finished article: listing what is wrong with
 * a reply, trimming and tidying its blocks, adding missing figures, and printing a section as
 * labelled text. The printing and the label stripping are tested as a pair, since one has to take
 * off exactly what the other puts on. Two further tests cover the section shown when writing
 * failed and the merging of a corrected transcript. Small builders make paragraphs of a known
 * length and frames, so most cases are plain tables of blocks in and blocks out.
 */
#include "text/section_tidy.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/print_blocks.hpp"

namespace quillory::text {
namespace section_tidy_test {

using media::FrameRecord;
using media::Segment;
using writing::SectionOutput;
using Blocks = std::vector<Block>;
using Problems = std::vector<std::string>;

// A paragraph of `n` words that no text pass changes.
Paragraph words(std::size_t n, std::string_view word = "alpha") {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    // The space goes between words, not after the last, so the text compares equal to one that a
    // pass has trimmed.
    if (i > 0) text += ' ';
    text += word;
  }
  return Paragraph{text};
}

// A caption left out is nullopt, which is not the same as an empty one: the figure tests below
// expect a time label for the first and an empty caption for the second.
FrameRecord frame(std::string id, int64_t ms, std::optional<std::string> caption = std::nullopt,
                  std::optional<std::string> visible = std::nullopt) {
  FrameRecord f;
  f.id = std::move(id);
  f.timestamp_ms = ms;
  f.caption = std::move(caption);
  f.visible_text = std::move(visible);
  return f;
}

// The full problem text, compared word for word. The listed word closes the message, so it has to
// match the entry in `never_use` below.
const std::string kNeverUse =
    "these words are on the brand's never-use list, so rewrite without them: synergy";

// Shared input for the reply tests: one listed word, one frame that figures may show, and one
// transcript segment. GoogleTest builds a fresh fixture for each test, so nothing carries over
// from one to the next.
struct ReplyCheck : ::testing::Test {
  const std::vector<std::string> never_use{"synergy"};
  const std::unordered_set<std::string> frame_ids{"f00012000"};
  const TextIndex index = numbers_said_in_transcript(
      std::vector<Segment>{
          {10'000, 20'000, "Owners invite five people to every new workspace they open.", {}}},
      Language::english());

  Problems check(const SectionOutput& reply, QuoteRule rule = QuoteRule::keep_quotes) const {
    return section_output_problems(reply, never_use, frame_ids, index, rule, Language::english());
  }
};

TEST_F(ReplyCheck, CleanReplyHasNoProblems) {
  // The reply writes "5" where the transcript says "five", so the number index has to match digits
  // with number words. The figure's id is the one in `frame_ids`.
  const SectionOutput reply{"Inviting people",
                            {Paragraph{"Owners invite 5 people to each workspace."},
                             Figure{"f00012000", "The invite dialog.", "The invite dialog."}},
                            std::nullopt};
  EXPECT_EQ(check(reply), Problems{});
}

TEST_F(ReplyCheck, RepairProblemsFirstThenNeverUseWords) {
  // A heading of spaces counts as empty. The order of the list is part of the check: the heading
  // problem comes before the word problem.
  EXPECT_EQ(check({"  ", {Paragraph{"Real synergy starts with owners."}}, std::nullopt}),
            (Problems{"the heading is empty", kNeverUse}));

  // The word is found wherever the reader would see it.
  const Paragraph body{"Owners invite people to each workspace."};
  // The listed word sits in turn in the heading, a caption, a list item and the section's own
  // quote. The match ignores case, as "Synergy" is found too.
  for (const SectionOutput& reply : std::to_array<SectionOutput>({
           {"Synergy at work", {body}, std::nullopt},
           {"Inviting people",
            {body, Figure{"f00012000", "Team synergy board.", "A board."}},
            std::nullopt},
           {"Inviting people", {body, List{{"Invite early", "Synergy later"}}}, std::nullopt},
           {"Inviting people", {body}, writing::QuoteOut{"pure synergy here", 10'000}},
       })) {
    SCOPED_TRACE(reply.heading);
    // Exactly one problem is expected, so the plain body and the rest of each reply must raise
    // nothing else.
    EXPECT_EQ(check(reply), Problems{kNeverUse});
  }
}

TEST_F(ReplyCheck, WithoutQuotesLeavesEveryQuoteOut) {
  // There are two kinds of quote here: a block among the others and the section's separate quote.
  // Under `without_quotes` neither counts, so the section is empty and the listed word in the
  // separate quote goes unreported. Under `keep_quotes` the block is enough text and the word is
  // found.
  const SectionOutput only_quotes{"Inviting people",
                                  {Quote{"Owners invite five people to every new workspace.", 0}},
                                  writing::QuoteOut{"synergy for every new workspace", 10'000}};
  EXPECT_EQ(check(only_quotes, QuoteRule::without_quotes), Problems{"the section has no text"});
  EXPECT_EQ(check(only_quotes, QuoteRule::keep_quotes), Problems{kNeverUse});
}

TEST(KeepWithinAllowance, KeepsTextBlocksWithinTheAllowance) {
  struct Case {
    std::string_view name;
    uint32_t target;
    Blocks in, out;
  };
  const Figure fig{"f1", "A board.", "A board."};
  const Quote quote{"Owners invite five people to every new workspace they open.", 0};
  // The limit is the target plus a fifth, rounded down: 83 gives 99.6, so 99. For a target of 100
  // it is 120, so 70 + 60 is too much, but the later 40 still fits at 110. For a target of 10 it
  // is 12, which 5 words and the 3 + 4 of the list fill exactly, so the single word after them
  // goes.
  for (const auto& c : std::to_array<Case>({
           {"a drop does not end the pass",
            100,
            {words(70), words(60), words(40)},
            {words(70), words(40)}},
           {"the first text block always stays",
            100,
            {fig, words(500), words(1)},
            {fig, words(500)}},
           // Limits 480, 300 and 99: a block that reaches the limit fits, one past it not.
           {"limit of 400",
            400,
            {words(1), words(480), words(479), words(1)},
            {words(1), words(479)}},
           {"limit of 250",
            250,
            {words(1), words(300), words(299), words(1)},
            {words(1), words(299)}},
           {"limit of 83", 83, {words(1), words(99), words(98), words(1)}, {words(1), words(98)}},
           {"lists count their items; figures and quotes always stay",
            10,
            {words(5), fig, List{{"one two three", "four five six seven"}}, quote, words(1), fig},
            {words(5), fig, List{{"one two three", "four five six seven"}}, quote, fig}},
           {"a target of 0 keeps only the first", 0, {words(3), words(1)}, {words(3)}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keep_within_allowance(c.in, c.target), c.out);
  }
}

const Language kEnglish = Language::english();

TEST(TidySection, QuoteReferencesGoOnlyWithTheQuote) {
  const Paragraph mixed{"Owners invite members early. This quote sums it up."};
  const Quote quote{"Owners invite five people to every new workspace they open.", 0};
  // With a quote in the section, "This quote" refers to something the reader can see, so both
  // blocks come back unchanged.
  EXPECT_EQ(tidy_section({mixed, quote}, kEnglish), (Blocks{mixed, quote}));

  // With no quote block left to point at, each sentence or list item that mentions one goes. A
  // paragraph or list that this empties goes as a whole, while "Invite early" keeps its list
  // alive.
  EXPECT_EQ(tidy_section({mixed, Paragraph{"The quote above says it all."},
                          List{{"The quoted line matters.", "Invite early"}},
                          List{{"See the quote below."}}},
                         kEnglish),
            (Blocks{Paragraph{"Owners invite members early."}, List{{"Invite early"}}}));
}

TEST(TidySection, TheParagraphAfterAQuoteDoesNotSayItAgain) {
  const Quote quote{"Search stayed fast, even with about six hundred pins on one board.", 0};
  const Paragraph before{"Every pin can carry tags."};
  // The first paragraph after the quote repeats it with "600" for "six hundred" and a few words
  // added, then says something new. The second paragraph repeats it as well, but does not stand
  // directly after the quote.
  const Blocks echoed = {
      before, quote,
      Paragraph{"Search stayed fast in the demo, even with about 600 pins on one "
                "board. Pins can be dragged between boards."},
      Paragraph{"Search stayed fast even with about 600 pins on one board."}};
  // The check works sentence by sentence, so the paragraph keeps its second sentence. The next
  // paragraph stays whole even though it now follows what is left of the first.
  EXPECT_EQ(tidy_section(echoed, kEnglish),
            (Blocks{before, quote, Paragraph{"Pins can be dragged between boards."},
                    Paragraph{"Search stayed fast even with about 600 pins on one board."}}));
  // A paragraph that only echoes the quote goes; one that says more stays.
  EXPECT_EQ(tidy_section({before, quote,
                          Paragraph{"Search stayed fast with six hundred pins on "
                                    "one board, even so."}},
                         kEnglish),
            (Blocks{before, quote}));
  // Sharing the opening words "Search stayed fast" is not enough to count as an echo when the rest
  // of the sentence is new.
  const Paragraph more{"Search stayed fast, and version history restores a board in two clicks."};
  EXPECT_EQ(tidy_section({before, quote, more}, kEnglish), (Blocks{before, quote, more}));
}

TEST(TidySection, OnlyALeadingSubHeadingGoes) {
  const Heading later{3, "Billing"};
  // The section has a heading of its own above its blocks. A sub-heading in first place goes,
  // while one between two paragraphs still divides them and stays.
  EXPECT_EQ(tidy_section({Heading{3, "Setup"}, words(30), later, words(30, "beta")}, kEnglish),
            (Blocks{words(30), later, words(30, "beta")}));
}

TEST(AppendMissingFigures, AddsEachMissingFrameOnceWithItsLabel) {
  const Figure existing{"f1", "Our own caption.", "Our alt."};
  Blocks blocks{words(3), existing};
  // f1 already has a figure, whose own caption must survive. f2 comes twice but may be added once.
  // f3 has an empty caption, which is used as it is. The frames without one get a label in minutes
  // and whole seconds, rounded down: 59'999 ms is 0:59, 65'400 ms is 1:05, and 3'725'000 ms is
  // 62:05, as minutes do not roll over into hours.
  const std::vector<FrameRecord> frames{
      frame("f1", 1'000, "The frame's caption."),
      frame("f2", 59'999),
      frame("f3", 2'000, ""),
      frame("f2", 59'999),
      frame("f4", 65'400),
      frame("f5", 3'725'000),
  };
  append_missing_figures(blocks, frames);
  EXPECT_EQ(
      blocks,
      (Blocks{words(3), existing, Figure{"f2", "Video frame at 0:59", "Video frame at 0:59"},
              Figure{"f3", "", ""}, Figure{"f4", "Video frame at 1:05", "Video frame at 1:05"},
              Figure{"f5", "Video frame at 62:05", "Video frame at 62:05"}}));

  const Blocks before = blocks;
  // A second run finds a figure for each frame id and adds nothing, so the call can be repeated.
  append_missing_figures(blocks, frames);
  EXPECT_EQ(blocks, before);
}

TEST(SectionReviewText, OneLinePerBlock) {
  const writing::ArticleSection section{
      .id = "s1",
      .heading = "Inviting people",
      .blocks = {Paragraph{"Owners invite members."}, Figure{"f00012000", "The dialog.", "alt"},
                 List{{"Invite early", "Check roles"}}, Heading{4, "Roles"},
                 Quote{"We send every invite twice.", 65'000}},
  };
  // The heading comes first, then the blocks in order. List items share one line, split by " | ",
  // and the quote's time stays in milliseconds. The section id, the alt text and the level of the
  // sub-heading are not printed.
  EXPECT_EQ(section_prompt_text(section),
            "Heading: Inviting people\n"
            "Paragraph: Owners invite members.\n"
            "Figure f00012000: The dialog.\n"
            "List: Invite early | Check roles\n"
            "Sub-heading: Roles\n"
            "Quote (at 65000 ms): We send every invite twice.\n");
}

TEST(StripReviewLabels, TakesOffWhatTheReviewTextPrints) {
  // The frame id holds an underscore and a hyphen, and the quote's time is negative. Both are
  // printed inside a label, so the stripping has to accept them there.
  const writing::ArticleSection section{
      .id = "s1",
      .heading = "Inviting people",
      .blocks = {Paragraph{"Owners invite members."}, Figure{"f_0-12", "The dialog.", "alt"},
                 List{{"Invite early"}}, Heading{4, "Roles"}, Quote{"Twice.", -5}},
  };
  // Every line the review text prints comes back as its bare text.
  std::vector<std::string_view> bare;
  // `rest` and the pieces cut from it are views into this string, so it has to outlive `bare`.
  const std::string printed = section_prompt_text(section);
  for (std::string_view rest = printed;;) {
    const std::size_t end = rest.find('\n');
    bare.push_back(strip_review_labels(rest.substr(0, end)));
    // The test for the end comes after the push, so the piece behind the last line break is kept.
    // The text ends with a break, which gives the empty last entry expected below.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  EXPECT_EQ(bare,
            (std::vector<std::string_view>{"Inviting people", "Owners invite members.",
                                           "The dialog.", "Invite early", "Roles", "Twice.", ""}));

  struct Case {
    std::string_view in, out;
  };
  // Labels come off the front one after another until the text no longer starts with one. A label
  // has to match its printed form, with the space after the colon, an id made of allowed
  // characters and a whole number for the time. "Figure 3: shows" loses its start because "3"
  // passes as an id.
  for (const auto& c : std::to_array<Case>({
           {"Paragraph: Paragraph: Sub-heading: Text", "Text"},
           {"Quote (at 1200 ms): Figure f2: A screen.", "A screen."},
           {"Paragraph:Text", "Paragraph:Text"},      // not the label as printed
           {" Paragraph: Text", " Paragraph: Text"},  // only at the very start
           {"Text. Paragraph: more", "Text. Paragraph: more"},
           {"Figure 3: shows", "shows"},
           {"Figure f/2: A screen.", "Figure f/2: A screen."},  // no frame id
           {"Figure : x", "Figure : x"},
           {"Quote (at ms): x", "Quote (at ms): x"},
           {"Quote (at 12s ms): x", "Quote (at 12s ms): x"},
           {"Heading: ", ""},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_review_labels(c.in), c.out);
  }
}

TEST(StripReviewLabels, EveryTextOfAReply) {
  // Each text field starts with a label, and the alt text has the one for a list, so a label comes
  // off whatever field it stands in. Ids, levels and times must stay as they are.
  writing::SectionOutput reply{
      .heading = "Heading: Invites",
      .blocks = {Paragraph{"Paragraph: Owners invite."}, Figure{"f1", "Figure f1: A.", "List: B."},
                 List{{"List: One", "Two"}}, Heading{3, "Sub-heading: Roles"},
                 Quote{"Quote (at 5 ms): Q.", 5}},
      .quote = writing::QuoteOut{"Quote (at 9 ms): Said.", 9},
  };
  const writing::SectionOutput bare = strip_review_labels(std::move(reply));
  EXPECT_EQ(bare.heading, "Invites");
  EXPECT_EQ(bare.blocks, (Blocks{Paragraph{"Owners invite."}, Figure{"f1", "A.", "B."},
                                 List{{"One", "Two"}}, Heading{3, "Roles"}, Quote{"Q.", 5}}));
  // Stops the test here if the quote is gone, since the next line reads through the optional.
  ASSERT_TRUE(bare.quote.has_value());
  EXPECT_EQ(bare.quote->text, "Said.");
}

TEST(FallbackSection, ShowsTheKeyPointsAndFramesWithTheWarning) {
  const std::vector<FrameRecord> frames{frame("f00061000", 61'000, "The billing page."),
                                        frame("f00090000", 90'000, "The invoice list.")};
  const std::vector<Segment> segments;
  const TermContext context = collect_screen_terms(frames, segments);
  // The key points should come back as a single list, in this order, followed by one figure for
  // each frame id. Each frame's caption serves as both caption and alt text.
  const writing::OutlineSection outline{
      .id = "s2",
      .heading = "Billing and invoices",
      .key_points = {"Invoices go out on the first day of each month",
                     "Owners can change the billing address at any time",
                     "Every invoice lists the seats in use"},
      .start_ms = 60'000,
      .end_ms = 120'000,
      .frame_ids = {"f00061000", "f00090000"},
  };
  const writing::ArticleSection section = key_point_fallback_section(
      outline, frames, "the model timed out", context, {"", frames, segments}, Language::english());

  EXPECT_EQ(section.id, "s2");
  EXPECT_EQ(section.heading, "Billing and invoices");
  EXPECT_EQ(section.start_ms, 60'000);
  EXPECT_EQ(section.end_ms, 120'000);
  EXPECT_EQ(section.blocks,
            (Blocks{List{outline.key_points},
                    Figure{"f00061000", "The billing page.", "The billing page."},
                    Figure{"f00090000", "The invoice list.", "The invoice list."}}));
  // The reason passed in is placed between the brackets of the warning, so it has to read well in
  // the middle of a sentence.
  EXPECT_EQ(section.warnings,
            std::vector<std::string>{
                "This section could not be written automatically (the model timed out). The key "
                "points are shown instead \u2014 rewrite it in the editor."});
}

TEST(MergeTranscriptFix, TakesScreenFixesLineByLineOnlyWhenLinesMatch) {
  const std::vector<FrameRecord> frames{
      frame("f00012000", 12'000, std::nullopt, "Flowbase Dashboard")};
  // The text ends with a line break, so splitting it gives three lines, the last one empty. The
  // misspelt word has its right form in the frame's visible text, "Flowbase Dashboard".
  const std::string text = "[12000] open the dashbord\n[14000] then wait\n";

  EXPECT_EQ(merge_transcript_fix(text, "[12000] open the dashboard\n[14000] then wait\n", frames),
            "[12000] open the dashboard\n[14000] then wait\n");
  // Cut at the line breaks, these give two, two and four lines against the three of the original.
  // Lines are paired by position, so with another count the whole fix is turned down, even the
  // good first line.
  for (std::string_view corrected : {
           "[12000] open the dashboard\n[14000] then wait",  // the final empty line lost
           "[12000] open the dashboard\n",                   // a line lost
           "[12000] open the dashboard\n[14000] then wait\n\n",
       }) {
    SCOPED_TRACE(corrected);
    EXPECT_EQ(merge_transcript_fix(text, corrected, frames), text);
  }
}

}  // namespace section_tidy_test
}  // namespace quillory::text
