/*
 * Checks the clean-up of a section's blocks, from single passes up to the whole run. The first
 * tests feed small tables to the placeholder and thin-heading passes, then hand block lists and a
 * section heading to clean_block_texts. The second half adds frames, segments, names and a time
 * range through Fixture and calls clean_section_blocks. There the term context is collected from
 * the same frames and segments that the material carries, so those have to be filled in first.
 */
#include "text/section_cleanup.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace section_cleanup_test {

using Blocks = std::vector<Block>;

std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i == 0 ? "word" : " word";
  return out + ".";
}

// Cutting a marker also tidies the gap: the spaces on both sides of [caption x] become one, while
// chart[figure 2]below is joined without a space. An unclosed or wrongly closed marker takes the
// rest of the text with it. In the label row, Figure 2 shows goes, but Figures show and Figure A
// shows stay.
TEST(StripFigurePlaceholders, MarkersAndLabelSentences) {
  struct Case {
    std::string_view in, out;
  };
  for (const auto& c : std::to_array<Case>({
           {"Sales rose [caption: chart of sales] in May.", "Sales rose in May."},
           {"See the flow (Caption: diagram)", "See the flow"},
           {"[Alternatives below] Text.", "Text."},  // markers match as prefixes
           {"[figures 1-3] Text.", "Text."},
           {"[image: chart] stays", "[image: chart] stays"},
           {"Intro text [figure 3 shows the flow", "Intro text"},  // unclosed: cut
           {"Keep (alt text missing] x", "Keep"},                  // wrong closer
           {"chart[figure 2]below", "chartbelow"},
           {"A [alt] b [caption x] c", "A b c"},
           {"Figure 2 shows the login. Caption: the login page. Figures show the login. "
            "Figure A shows the login.",
            "Figures show the login. Figure A shows the login."},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_figure_placeholders(c.in), c.out);
  }
}

// The limit is 25 words of paragraph and list text up to the next heading, whatever its level: h
// is level 3 and h2 level 4, yet the 25 words under h2 do not save h. Captions do not count, since
// 24 words plus the one-word caption Chart. would otherwise reach 25. A thin heading takes its
// paragraph along, but the figure and quote stay where they were in the order.
TEST(DropThinSubheadings, KeepsFiguresAndQuotesOfThinBodies) {
  const Heading h{3, "Sub"};
  const Heading h2{4, "Other"};
  const Figure fig{"f1", "Chart.", "Chart"};
  const Quote quote{"Said this.", 1500};
  struct Case {
    std::string_view name;
    Blocks in, out;
  };
  for (const auto& c : std::to_array<Case>({
           {"thin body",
            {h, Paragraph{words(20)}, fig, quote, h2, Paragraph{words(25)}},
            {fig, quote, h2, Paragraph{words(25)}}},
           {"24 words go", {h, Paragraph{words(24)}, fig}, {fig}},
           {"25 words stay", {h, Paragraph{words(25)}}, {h, Paragraph{words(25)}}},
           {"list words count",
            {h, List{{words(10), words(10), words(10)}}},
            {h, List{{words(10), words(10), words(10)}}}},
           {"heading at the end", {Paragraph{"Text."}, h}, {Paragraph{"Text."}}},
           {"heading before heading", {h, h2, Paragraph{words(25)}}, {h2, Paragraph{words(25)}}},
           {"empty", {}, {}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drop_thin_subheadings(c.in), c.out);
  }
}

// Setup: Steps equals Setup steps once case and punctuation are ignored. It goes as a repeat, not
// as thin, so the two words Sales rose. survive without a heading. Results stays because long_text
// alone has 26 words. Under Extras, A short note. and It works. make 5 words, so that heading and
// both paragraphs go.
TEST(CleanBlockTexts, GoldenSection) {
  const std::string long_text =
      "The team measured every release over six months and found that smaller changes shipped "
      "faster, broke less often and were easier to review for everyone involved.";
  const Quote kept_quote{"We ship every week because our users ask for fast fixes.", 2000};
  const Quote thin_quote{"I think this is the bit that people like the most.", 4000};
  const Blocks in{
      Heading{3, "Setup: Steps"},  // repeats the section heading
      Paragraph{"Sales rose. [caption: sales chart]"},
      Paragraph{"sales rose!"},  // same key as the paragraph before
      Figure{"f1", "The frame shows a sales chart, useful for managers", "Sales chart"},
      Heading{3, "Paragraph"},  // a placeholder label
      Heading{3, "Results"},
      Heading{3, "results:"},  // same key as the heading just before
      Paragraph{long_text},
      List{{"As you can see, it works.", "  Export the file.  ", "[figure 2]"}},
      Quote{"Too short to keep here.", 1000},
      kept_quote,
      Quote{"In this video I show you how we ship every single week.", 3000},
      Heading{4, "Extras"},  // thin: its paragraph goes, figure and quote stay
      Paragraph{"A short note."},
      Figure{"f2", "Export dialog", "Export"},
      thin_quote,
      Paragraph{"As you can see, it works."},  // its aside goes; the thin heading takes the rest
  };
  // Texts are rewritten as well as filtered: the first caption loses its lead-in and the part
  // after the comma, and both captions end in a full stop, while the alt texts are untouched.
  // [figure 2] is empty once its marker is cut, so the list keeps two of three items.
  const Blocks expected{
      Paragraph{"Sales rose."},
      Figure{"f1", "A sales chart.", "Sales chart"},
      Heading{3, "Results"},
      Paragraph{long_text},
      List{{"It works.", "Export the file."}},
      kept_quote,
      Figure{"f2", "Export dialog.", "Export"},
      thin_quote,
  };
  EXPECT_EQ(clean_block_texts(in, "Setup steps"), expected);
  EXPECT_EQ(clean_block_texts({}, "Setup"), Blocks{});
}

// Languages written without spaces: each paragraph is over 24 words and
// the quote over nine once the text is cut into words, and sentences are
// joined again without spaces, so the section comes back unchanged.
TEST(CleanBlockTexts, JapaneseAndChineseSectionsKeepTheirBlocks) {
  const Blocks japanese{
      Heading{3, "書き出し"},
      Paragraph{"このエディタは書き出しがとても速く、大きなファイルでも数秒で終わります。書き出しの"
                "画面には形式と画質の設定が並んでいて、迷うことはありません。チームで使う場合も、"
                "共有フォルダにそのまま保存できるので便利です。"},
      Quote{"毎週新しい版を出すのは、利用者が早い修正を求めているからです。", 2000},
      Heading{3, "料金"},
      Paragraph{"料金は月額制で、個人向けとチーム向けの二つの計画があります。どちらの計画でも書き"
                "出しの回数に上限はなく、無料の試用期間も用意されています。"},
  };
  // The heading passed in must differ from both sub-headings, or the matching one would go as a
  // repeat.
  EXPECT_EQ(clean_block_texts(japanese, "エディタの使い方"), japanese);
  const Blocks chinese{
      Heading{3, "导出"},
      Paragraph{"这个编辑器导出文件的速度非常快，即使是很大的文件也只需要几秒钟。导出界面上列出了"
                "格式和画质的设置，用起来一点也不困惑。团队使用时，还可以直接保存到共享文件夹，"
                "非常方便。"},
      Quote{"我们每周都发布新版本，因为用户希望尽快得到修复。", 2000},
      Heading{3, "价格"},
      Paragraph{"价格按月计算，分为个人和团队两种方案。两种方案都不限制导出次数，而且都提供免费试"
                "用期，试用结束后也可以随时取消订阅。"},
  };
  EXPECT_EQ(clean_block_texts(chinese, "编辑器的用法"), chinese);
  // Short ones still go: the word counts are real counts, not one per text.
  EXPECT_EQ(
      clean_block_texts(
          {Heading{3, "料金"}, Paragraph{"料金は月額制です。"}, Quote{"速いです。", 0}}, "使い方"),
      Blocks{});
}

// Words are runs of letters and digits here, so It's counts as two, which lifts the first text
// from 8 to 9. The second has 8 either way and goes. The third has 12, so only its opening As you
// can see removes it.
TEST(CleanBlockTexts, QuotesNeedNineAlphanumericWords) {
  struct Case {
    std::string_view text;
    bool kept;
  };
  for (const auto& c : std::to_array<Case>({
           {"It's the best tool we have ever used.", true},  // 8 words, 9 alphanumeric
           {"It is best tool we have ever used.", false},
           {"As you can see we have used it for many long years.", false},  // meta sentence
       })) {
    SCOPED_TRACE(c.text);
    const Blocks in{Quote{std::string(c.text), 0}};
    EXPECT_EQ(clean_block_texts(in, "Heading").size(), c.kept ? 1u : 0u);
  }
}

}  // namespace section_cleanup_test
}  // namespace quillory::text

namespace quillory::text {
namespace clean_section_blocks_test {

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

// Inputs of one clean_section_blocks call. clean() does not work out the context itself, so a test
// that changes frames, segments or names must set it again before calling. It is const and takes
// the blocks by value, so one fixture can serve a whole table.
struct Fixture {
  std::vector<FrameRecord> frames;
  std::vector<Segment> segments;
  TermContext context;
  std::string screen_text;

  SectionMaterial material(int64_t from, int64_t to) const {
    return {"Team setup", screen_text, frames, segments, from, to};
  }
  CleanedBlocks clean(Blocks blocks, int64_t from = 0, int64_t to = 70'000) const {
    return clean_section_blocks(context, std::move(blocks), material(from, to),
                                Language::english());
  }
};

// The frames are moved in before the terms are collected, because the collecting reads f.frames;
// the other way round it would see an empty list.
Fixture plain_fixture(std::vector<FrameRecord> frames = {}) {
  Fixture f;
  f.frames = std::move(frames);
  f.context = collect_screen_terms(f.frames, f.segments);
  return f;
}

// The first paragraph goes whole, as it talks about the frames listed for the writer. Anna opens
// the settings. goes because Anna is set as a name, and Dashbaord takes the spelling on screen.
// The quote at 80,000 lies past the end of 70,000, and the one at 20,000 repeats that frame word
// for word. The heading needs kBody, with its 30 words, or it would be thin.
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

  // The list is gone too; each of its items was a screen label plus one word. For the trigrams
  // checked next, the two frames in range give 6 and 11 words, so 17 in a row and 15 trigrams. As
  // invite your team occurs twice, 14 are left in the set.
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

// The widening is 10,000 ms on each side. A quote exactly on either end stays, and one a
// millisecond outside goes. The four share their text, so the result also shows that the same
// words at two different times are not merged.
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

// Six words on screen give 4 trigrams, and exactly half is already enough to remove the quote;
// five words give 3, and it stays. The frame at 2,000 must lie inside the default range to be
// compared at all.
TEST(CleanSectionBlocks, QuoteGoesFromHalfItsTrigramsOnScreen) {
  const Quote quote{kQuoteText, 1'000};  // ten words, eight trigrams
  struct Case {
    std::string_view screen;
    bool kept;
  };
  for (const auto& c : std::to_array<Case>({
           {"alpha bravo charlie delta echo foxtrot", false},  // 4 of 8
           {"alpha bravo charlie delta echo", true},           // 3 of 8
       })) {
    SCOPED_TRACE(c.screen);
    const Fixture f = plain_fixture({frame(2'000, std::string(c.screen))});
    EXPECT_EQ(f.clean({quote}).blocks, c.kept ? Blocks{quote} : Blocks{});
  }
}

// The frame holds the quote word for word, but 500,000 is past the default end of 70,000, so the
// trigram set stays empty and nothing can match.
TEST(CleanSectionBlocks, NoFrameInRangeRemovesNoQuote) {
  const Quote quote{kQuoteText, 1'000};
  const Fixture f = plain_fixture({frame(500'000, kQuoteText)});
  const CleanedBlocks out = f.clean({quote});
  EXPECT_EQ(out.blocks, Blocks{quote});
  EXPECT_TRUE(out.screen_trigrams.empty());
}

// Two kinds of loss are kept apart: an item with wording meant for the writer takes the list with
// it, even next to a good one, while an item emptied by the name pass goes alone. When no item is
// left, the list goes as well.
TEST(CleanSectionBlocks, ListItemRule) {
  Fixture f = plain_fixture();
  f.context = set_term_names(f.context, {{"Anna"}});
  struct Case {
    std::string_view name;
    Blocks in, out;
  };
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

// kBody follows each heading so that neither is dropped as thin, which would hide what happened to
// its text.
TEST(CleanSectionBlocks, HeadingsGetOnlyTheRespelling) {
  const Fixture f = plain_fixture({frame(1'000, "Dashboard")});
  // "**" cleans to an empty heading, which stays; Anna is no name here
  // (names unset), so the presenter pass is skipped.
  EXPECT_EQ(f.clean({Heading{3, "Dashbaord tour"}, Paragraph{kBody}, Heading{3, "**"},
                     Paragraph{"Anna shows the Dashbaord. " + kBody}})
                .blocks,
            (Blocks{Heading{3, "Dashboard tour"}, Paragraph{kBody}, Heading{3, ""},
                    Paragraph{"Anna shows the Dashboard. " + kBody}}));
}

}  // namespace clean_section_blocks_test
}  // namespace quillory::text
