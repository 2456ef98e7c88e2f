/*
 * Pins the passes that clean the blocks of an article section, mostly by comparing whole block
 * lists, so order and untouched blocks count too. clean_section_blocks needs terms collected from
 * the frames and segments beforehand, plus a time window. paragraph_sentences and
 * filter_paragraph_sentences have to number sentences alike, since the numbers select what the
 * filter removes. The unknown-number tests check that a sentence, list item or clause goes when
 * its number is not known, and that warnings and removal records describe what went.
 */
#include "text/section_blocks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace section_blocks_test {

using media::FrameRecord;
using media::Segment;
using Blocks = std::vector<Block>;

FrameRecord frame(int64_t ms, std::string visible) {
  FrameRecord f;
  f.id = "f" + std::to_string(ms);
  f.timestamp_ms = ms;
  f.visible_text = std::move(visible);
  return f;
}

// Nine or more words, so that the quote survives the block clean-up.
const std::string kQuoteText = "alpha bravo charlie delta echo foxtrot golf hotel india juliet";

// A long enough body that a heading before it is not thin.
const std::string kBody =
    "Owners decide who joins a workspace, and every new member gets the same starter boards, "
    "the same default roles and a short checklist that walks them through their first week.";

// Holds what a cleaning run reads. context is derived from frames and segments, so a test that
// fills those must build it afterwards; clean takes it as it stands.
struct Fixture {
  std::vector<FrameRecord> frames;
  std::vector<Segment> segments;
  TermContext context;
  std::string screen_text;

  SectionMaterial material(int64_t from, int64_t to) const {
    return {"Team setup", screen_text, frames, segments, from, to};
  }
  // The default window ends at 70,000 ms: later frames lend no screen text, and later quotes are
  // removed.
  CleanedBlocks clean(Blocks blocks, int64_t from = 0, int64_t to = 70'000) const {
    return clean_section_blocks(context, std::move(blocks), material(from, to),
                                Language::english());
  }
};

// Reads f.frames because the parameter has been moved from. Names stay unset, so sentences about a
// presenter survive unless a test sets them.
Fixture plain_fixture(std::vector<FrameRecord> frames = {}) {
  Fixture f;
  f.frames = std::move(frames);
  f.context = collect_screen_terms(f.frames, f.segments);
  return f;
}

TEST(CleanSectionBlocks, GoldenSection) {
  Fixture f;
  f.frames = {
      frame(5'000, "Create workspace | Invite your team | Dashboard"),
      frame(20'000, "Invite your team members to collaborate on every shared project board"),
      frame(200'000, "Old pricing table for every plan we sold last year"),
  };
  f.segments = {Segment{12'000, 20'000, "So this is how we invite the whole team.", {}}};
  f.context = set_term_names(collect_screen_terms(f.frames, f.segments), {{"Anna"}});
  f.screen_text = "Create workspace | Invite your team | Dashboard";

  const Quote kept_quote{"Most teams invite five people in the first week after they sign up.",
                         30'000};
  // The paragraph about listed frames goes whole, and the first Anna sentence goes because Anna is
  // a set name. Dashbaord takes the on-screen spelling and the bracketed caption is cut. The list
  // of screen labels goes. One quote is stamped 80,000, past the window's end, and the next
  // repeats a frame word for word, so kept_quote is the one left.
  const CleanedBlocks out = f.clean({
      Heading{3, "Inviting people"},
      Paragraph{"Use every frame listed below to explain the invite flow."},
      Paragraph{"Anna opens the settings. The Dashbaord sends invites by e-mail within a "
                "minute. [caption: invite dialog]"},
      List{{"Create workspace first", "Invite your team next"}},
      Quote{"We send every invite again after two days if nobody answers it.", 80'000},
      Quote{"Invite your team members to collaborate on every shared project board", 20'000},
      kept_quote,
      Paragraph{kBody},
  });

  EXPECT_EQ(out.blocks, (Blocks{
                            Heading{3, "Inviting people"},
                            Paragraph{"The Dashboard sends invites by e-mail within a minute."},
                            kept_quote,
                            Paragraph{kBody},
                        }));
  // The frames in [0, 70000], joined with " . ", so trigrams run across them;
  // the frame at 200000 adds nothing.
  EXPECT_EQ(out.screen_trigrams,
            (WordSet{"create workspace invite", "workspace invite your", "invite your team",
                     "your team dashboard", "team dashboard invite", "dashboard invite your",
                     "your team members", "team members to", "members to collaborate",
                     "to collaborate on", "collaborate on every", "on every shared",
                     "every shared project", "shared project board"}));
}

// Both ends belong to the window, and one millisecond outside either is too far. The pass adds no
// margin of its own, and two quotes with the same text can both survive.
TEST(CleanSectionBlocks, QuoteWindowIsInclusive) {
  const Fixture f = plain_fixture();
  const Quote at_from{kQuoteText, 20'000};
  const Quote before{kQuoteText, 19'999};
  const Quote at_to{kQuoteText, 90'000};
  const Quote after{kQuoteText, 90'001};
  // A section starting at 30,000 and ending at 80,000, widened by the caller.
  EXPECT_EQ(f.clean({at_from, before, at_to, after}, 20'000, 90'000).blocks,
            (Blocks{at_from, at_to}));
}

TEST(CleanSectionBlocks, QuoteGoesFromHalfItsTrigramsOnScreen) {
  const Quote quote{kQuoteText, 1'000};  // ten words, eight trigrams
  struct Case {
    std::string_view screen;
    bool kept;
  };
  // Six screen words make four trigrams, exactly half of the quote's eight and enough to remove
  // it. Five words make three, and the quote stays.
  for (const auto& c : std::to_array<Case>({
           {"alpha bravo charlie delta echo foxtrot", false},  // 4 of 8
           {"alpha bravo charlie delta echo", true},           // 3 of 8
       })) {
    SCOPED_TRACE(c.screen);
    const Fixture f = plain_fixture({frame(2'000, std::string(c.screen))});
    EXPECT_EQ(f.clean({quote}).blocks, c.kept ? Blocks{quote} : Blocks{});
  }
}

TEST(CleanSectionBlocks, NoFrameInRangeRemovesNoQuote) {
  const Quote quote{kQuoteText, 1'000};
  // This frame repeats the quote in full but lies past 70,000, so there are no trigrams to compare
  // with.
  const Fixture f = plain_fixture({frame(500'000, kQuoteText)});
  const CleanedBlocks out = f.clean({quote});
  EXPECT_EQ(out.blocks, Blocks{quote});
  EXPECT_TRUE(out.screen_trigrams.empty());
}

TEST(CleanSectionBlocks, ListItemRule) {
  Fixture f = plain_fixture();
  f.context = set_term_names(f.context, {{"Anna"}});
  struct Case {
    std::string_view name;
    Blocks in, out;
  };
  // The two rules differ in reach: a leaked instruction condemns the whole list, good items
  // included, while a presenter's name costs just its own item, and the list goes once no item is
  // left.
  for (const auto& c : std::to_array<Case>({
           {"one leaking item removes the list",
            {List{{"Exports finish in a minute.", "Use every frame listed for this."}}},
            {}},
           {"items emptied by the term passes go one by one",
            {List{{"Anna clicks save.", "Exports finish in a minute."}}},
            {List{{"Exports finish in a minute."}}}},
           {"a list all of whose items empty goes",
            {List{{"Anna clicks save.", "Anna exports the file."}}},
            {}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(f.clean(c.in).blocks, c.out);
  }
}

TEST(CleanSectionBlocks, HeadingsGetOnlyTheRespelling) {
  // The frame supplies "Dashboard" as the spelling to correct towards.
  const Fixture f = plain_fixture({frame(1'000, "Dashboard")});
  // "**" cleans to an empty heading, which stays; Anna is no name here
  // (names unset), so the presenter pass is skipped.
  EXPECT_EQ(f.clean({Heading{3, "Dashbaord tour"}, Paragraph{kBody}, Heading{3, "**"},
                     Paragraph{"Anna shows the Dashbaord. " + kBody}})
                .blocks,
            (Blocks{Heading{3, "Dashboard tour"}, Paragraph{kBody}, Heading{3, ""},
                    Paragraph{"Anna shows the Dashboard. " + kBody}}));
}

// Headings, figures and quotes take no number, so the count runs straight on from a paragraph to
// the list items. Numbers start at 1, which makes index 2 number 3.
TEST(ParagraphSentences, NumbersRunAcrossParagraphsAndItems) {
  const Blocks blocks{Heading{3, "H"},
                      Paragraph{"One is here. Two is here."},
                      Figure{"f1", "Caption.", "Alt"},
                      List{{"first item", "second", "third"}},
                      Quote{"Quoted.", 0},
                      Paragraph{"Last one."}};
  const std::vector<std::string> sentences = paragraph_sentences(blocks, Language::english());
  EXPECT_EQ(sentences, (std::vector<std::string>{"One is here.", "Two is here.", "first item",
                                                 "second", "third", "Last one."}));
  EXPECT_EQ(sentences[2], "first item");  // number 3
  EXPECT_TRUE(paragraph_sentences({}, Language::english()).empty());
}

TEST(FilterParagraphSentences, DropsNumberedSentencesThenUnbackedHeadings) {
  const Figure fig{"f1", "Caption.", "Alt"};
  const Quote quote{"Quoted words.", 500};
  // The first paragraph holds sentences 1 to 3, the list 4 to 6, and "Six." is 7. C, D and F are
  // unbacked from the start: one precedes a figure, one another heading, and one ends the section.
  const Blocks section{Heading{3, "A"},       Paragraph{"One. Two. Three."},
                       Heading{3, "B"},       quote,
                       Heading{3, "C"},       fig,
                       List{{"x", "y", "z"}}, Heading{3, "D"},
                       Heading{3, "E"},       Paragraph{"Six."},
                       Heading{3, "F"}};
  struct Case {
    std::string_view name;
    SentenceNumbers numbers;
    Blocks out;
  };
  // Headings are cleaned up even when no number is given. {2, 4, 6} takes "Two.", x and z. With
  // all seven gone, A and E lose their backing as well, while B stays because a quote follows it.
  for (const auto& c : std::to_array<Case>({
           {"none",
            {},
            {Heading{3, "A"}, Paragraph{"One. Two. Three."}, Heading{3, "B"}, quote, fig,
             List{{"x", "y", "z"}}, Heading{3, "E"}, Paragraph{"Six."}}},
           {"some",
            {2, 4, 6},
            {Heading{3, "A"}, Paragraph{"One. Three."}, Heading{3, "B"}, quote, fig, List{{"y"}},
             Heading{3, "E"}, Paragraph{"Six."}}},
           {"every number", {1, 2, 3, 4, 5, 6, 7}, {Heading{3, "B"}, quote, fig}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_paragraph_sentences(section, c.numbers, Language::english()), c.out);
  }
}

TEST(DropUnknownNumberSentences, SentencesAndItemsWithAnUnknownNumberGo) {
  const auto known = [](const NumberReading& n) { return n.value == "12" || n.value == "3"; };
  const Blocks blocks = {
      Heading{3, "Up to 40 kg"},  // headings are not read
      Paragraph{"Mount it 12 cm apart. It holds up to 40 kg. Drill 3 holes."},
      Quote{"it holds 40 kilos", 0},
      List{{"Holds 40 kg or 55 kg", "Use 3 screws", "Wait 55 minutes"}},
  };
  const UnknownNumbers dropped = drop_unknown_number_sentences(blocks, known, Language::english());
  EXPECT_EQ(dropped.blocks,
            (Blocks{Heading{3, "Up to 40 kg"}, Paragraph{"Mount it 12 cm apart. Drill 3 holes."},
                    Quote{"it holds 40 kilos", 0}, List{{"Use 3 screws"}}}));
  EXPECT_EQ(dropped.numbers, (std::vector<std::string>{"40", "55"}));
  // One sentence and two list items went, and items count as sentences here, hence 3. 40 and 55
  // each occur twice in the removed text but are named once.
  EXPECT_EQ(unknown_numbers_warning(dropped),
            "3 sentence(s) were removed because the video never gives these numbers: 40, 55.");

  const UnknownNumbers none =
      drop_unknown_number_sentences({Paragraph{"Use 3 screws."}}, known, Language::english());
  EXPECT_EQ(none.blocks, (Blocks{Paragraph{"Use 3 screws."}}));
  EXPECT_EQ(unknown_numbers_warning(none), "");
}

// One unbacked clause takes only itself: the sentence keeps its true facts.
TEST(DropUnknownNumberSentences, OnlyTheClauseWithTheUnknownNumberGoes) {
  const auto known = [](const NumberReading& n) { return n.value == "7" || n.value == "40"; };
  struct Case {
    std::string_view in, out, dropped;
  };
  // The joining word goes with the clause it opens, and the rest is made a sentence again: the
  // first case gets its full stop back, the second a capital. In the last case "and 12 tables" is
  // no clause of its own, so the sentence goes whole.
  for (const Case& c : std::to_array<Case>({
           {"The shop opens at 7 and sells 40 teas, and it has 300 seats.",
            "The shop opens at 7 and sells 40 teas.", "it has 300 seats."},
           {"It has 300 seats; it opens at 7.", "It opens at 7.", "It has 300 seats"},
           {"It opens at 7, but a pot costs 9 euros, and 40 teas are on the list.",
            "It opens at 7, and 40 teas are on the list.", "a pot costs 9 euros"},
           {"It has 300 seats and 12 tables.", "", "It has 300 seats and 12 tables."},
       })) {
    SCOPED_TRACE(c.in);
    const UnknownNumbers dropped = drop_unknown_number_sentences(
        {Heading{3, "Shop"}, Paragraph{std::string(c.in)}}, known, Language::english());
    // A heading goes too when the paragraph under it loses its last sentence.
    const Blocks want =
        c.out.empty() ? Blocks{} : Blocks{Heading{3, "Shop"}, Paragraph{std::string(c.out)}};
    EXPECT_EQ(dropped.blocks, want);
    EXPECT_EQ(dropped.dropped, std::vector<std::string>{std::string(c.dropped)});
  }
  // The clause rule is built on English joints: other languages lose the sentence.
  const UnknownNumbers german = drop_unknown_number_sentences(
      {Paragraph{"Es öffnet um 7, and es hat 300 Plätze."}}, known, Language("de"));
  EXPECT_EQ(german.blocks, Blocks{});
  // The first sentence loses a clause and the second goes whole, so the warning counts the two
  // kinds apart.
  const UnknownNumbers cut = drop_unknown_number_sentences(
      {Paragraph{"It opens at 7; it has 300 seats. It seats 55."}}, known, Language::english());
  EXPECT_EQ(unknown_numbers_warning(cut),
            "1 sentence(s) and 1 clause(s) were removed because the video never gives these "
            "numbers: 300, 55.");
  // The reason lists the numbers of the whole call: 55 appears although this clause holds just
  // 300.
  EXPECT_EQ(unknown_number_removals(cut).at(0),
            (writing::Removal{.pass = "drop_unknown_number_sentences",
                              .part = "",
                              .text = "it has 300 seats.",
                              .reason = "the video never gives these numbers: 300, 55"}));
}

// The rule the three passes share: the known set is asked by value, and
// the warning names each number as the article writes it.
TEST(DropUnknownNumbersWithWarning, AsksTheSetAndWarnsInTheArticlesSpelling) {
  NumberSet known;
  // The spoken words give the values 12.5 and 30, so "12,5" and "30" pass in digits. 45,5 and
  // 1.000 were not said, and the warning keeps their German comma and point.
  known.add_text("Der Rahmen trägt zwölf Komma fünf Kilo, das Regal dreißig.", Language("de"));
  // The existing entry shows that the new warning is appended and older ones are kept.
  std::vector<std::string> warnings{"earlier"};
  std::vector<writing::Removal> removals;
  const Blocks kept = drop_unknown_numbers_with_warning(
      {Paragraph{"Der Rahmen trägt 12,5 kg. Das Regal trägt 45,5 kg."},
       List{{"30 kg gesamt", "1.000 kg gesamt"}}},
      known, Language("de"), warnings, removals);
  EXPECT_EQ(kept, (Blocks{Paragraph{"Der Rahmen trägt 12,5 kg."}, List{{"30 kg gesamt"}}}));
  EXPECT_EQ(warnings,
            (std::vector<std::string>{"earlier",
                                      "2 sentence(s) were removed because the video never gives "
                                      "these numbers: 45,5, 1.000."}));

  // When nothing is dropped, neither list gains an entry, not even an empty string.
  std::vector<std::string> none;
  std::vector<writing::Removal> no_removals;
  EXPECT_EQ(drop_unknown_numbers_with_warning({Paragraph{"Es trägt 30 kg."}}, known, Language("de"),
                                              none, no_removals),
            (Blocks{Paragraph{"Es trägt 30 kg."}}));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(no_removals.empty());
}

// No space follows the Japanese full stop, so the two remaining sentences must be joined without
// one, even though the language passed is English.
TEST(FilterParagraphSentences, JapaneseSentencesStayUnspaced) {
  const Blocks blocks{Paragraph{"ファイルは100MBまでです。同期は一瞬でした。APIはありません。"}};
  EXPECT_EQ(filter_paragraph_sentences(blocks, {2}, Language::english()),
            (Blocks{Paragraph{"ファイルは100MBまでです。APIはありません。"}}));
}

TEST(OpensWithConnective, PrefixOfTheTrimmedLowerCasedParagraph) {
  const auto section = [](Blocks blocks) {
    writing::ArticleSection s;
    s.blocks = std::move(blocks);
    return s;
  };
  struct Case {
    std::string_view name;
    writing::ArticleSection section;
    std::size_t findings;
    bool opens;
  };
  // One finding is enough for true, whatever the text says. Otherwise the match is a plain prefix
  // with no word boundary, so "Thusly" hits through "thus". Some openers include their next
  // character: "Also the rest." fails for want of a comma, "These, too." for want of a space.
  for (const auto& c : std::to_array<Case>({
           {"findings", section({Paragraph{"Plain."}}), 1, true},
           {"third paragraph",
            section({Paragraph{"Plain."}, Paragraph{"Also plain."},
                     Paragraph{"  However, the price is high."}}),
            0, true},
           {"prefix only", section({Paragraph{"Thusly it goes."}}), 0, true},
           {"exactly thus", section({Paragraph{"thus"}}), 0, true},
           {"upper case", section({Paragraph{"FOR EXAMPLE, this."}}), 0, true},
           {"no comma", section({Paragraph{"Also the rest."}}), 0, false},
           {"no space", section({Paragraph{"These, too."}}), 0, false},
           {"mid-sentence", section({Paragraph{"It is overall fine."}}), 0, false},
           {"not a paragraph", section({Heading{3, "However"}, List{{"however, x"}}}), 0, false},
           {"no blocks", section({}), 0, false},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opens_with_connective(c.section, c.findings), c.opens);
  }
}

}  // namespace section_blocks_test
}  // namespace quillory::text
