/*
 * Checks how place_section_figures turns video frames into figure blocks inside article sections:
 * which frames qualify, how many a section gets, how they rank and where the blocks go. The
 * builders below make frames and sections that qualify unless a test changes them. The call edits
 * the sections in place, so the tests compare the blocks, or just the frame ids, afterwards.
 * Sections are handled in order and share one pool of frames, so a frame given to an earlier
 * section is gone for a later one in the same call. Tests with a single section go through
 * placed(), the others make the call themselves.
 */
#include "pipeline/fast/figures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::pipeline {
namespace {

using media::FrameRecord;
using writing::ArticleSection;
using writing::Block;
using writing::Figure;
using writing::Paragraph;
using Blocks = std::vector<Block>;

// Exactly n words with single spaces and none at the end, so that a test can hit the word limit
// for a second figure to the word.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += i == 0 ? "word" : " word";
  return out;
}

// The default caption matters: a frame without one is never placed, so a test that wants such a
// frame has to pass nullopt itself.
FrameRecord frame(std::string id, int64_t ms, std::optional<std::string> caption = "Shot.",
                  std::optional<double> usefulness = std::nullopt,
                  std::optional<std::string> type = std::nullopt) {
  FrameRecord f;
  f.id = std::move(id);
  f.timestamp_ms = ms;
  f.caption = std::move(caption);
  f.usefulness = usefulness;
  f.frame_type = std::move(type);
  return f;
}

ArticleSection section(int64_t start, int64_t end, Blocks blocks) {
  ArticleSection s;
  s.id = "s1";
  s.heading = "Heading";
  s.start_ms = start;
  s.end_ms = end;
  s.blocks = std::move(blocks);
  return s;
}

// The frame ids of the section's figures, in block order.
std::vector<std::string> figure_ids(const ArticleSection& s) {
  std::vector<std::string> ids;
  for (const Block& b : s.blocks) {
    if (const auto* f = std::get_if<Figure>(&b)) ids.push_back(f->frame_id);
  }
  return ids;
}

// Works on a copy of the section in a call of its own, so no frame counts as used from an earlier
// case.
std::vector<std::string> placed(ArticleSection s, const std::vector<FrameRecord>& frames) {
  std::vector<ArticleSection> sections{std::move(s)};
  place_section_figures(sections, frames);
  return figure_ids(sections[0]);
}

using Ids = std::vector<std::string>;

TEST(PlaceSectionFigures, BudgetWindowAndQualifying) {
  // Section 10,000 to 20,000; its middle is 15,000.
  const std::vector<FrameRecord> window{frame("early", 5'000), frame("late", 25'000),
                                        frame("too_early", 4'999), frame("too_late", 25'001)};
  // The 200 words leave room for two figures, yet only "typed" is placed. A low usefulness of 0.1
  // ranks a frame last but does not shut it out.
  const std::vector<FrameRecord> unfit{
      frame("no_caption", 15'000, std::nullopt, 0.9),
      frame("talking", 15'000, "A person.", 0.9, "person_talking"),
      frame("typed", 15'500, "Shot.", 0.1, "Person_talking"),  // only the exact type is left out
  };
  struct Case {
    std::string_view name;
    Blocks blocks;
    std::vector<FrameRecord> frames;
    Ids ids;
  };
  // A second figure starts at 120 words, and list items count like paragraphs: 60 + 60 is enough.
  // The window reaches 5'000 ms past both ends of the section, ends included, so 5'000 and 25'000
  // are in while 4'999 and 25'001 are out. With room for one, "early" wins by its place in the
  // list, as both frames are 10'000 ms from the middle.
  for (const auto& c : std::to_array<Case>({
           {"119 words: one", {Paragraph{words(119)}}, window, {"early"}},
           {"120 words: two",
            {Paragraph{words(60)}, writing::List{{words(60)}}},
            window,
            {"early", "late"}},
           {"no blocks: one", {}, window, {"early"}},
           {"unfit frames", {Paragraph{words(200)}}, unfit, {"typed"}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placed(section(10'000, 20'000, c.blocks), c.frames), c.ids);
  }
}

TEST(PlaceSectionFigures, Ranking) {
  struct Case {
    std::string_view name;
    std::vector<FrameRecord> frames;
    Ids ids;
  };
  // Each section has one word and so takes one figure, which makes the winner visible. Usefulness
  // decides first, then the distance to the middle at 15'000, then the order of the frames: in the
  // third case 0.6 at the edge beats the assumed 0.5 right in the middle.
  for (const auto& c : std::to_array<Case>({
           {"nearer the middle",
            {frame("a", 10'000, "A.", 0.7), frame("b", 14'000, "B.", 0.7)},
            {"b"}},
           {"equal distance: frame order",
            {frame("a", 16'000, "A.", 0.7), frame("b", 14'000, "B.", 0.7)},
            {"a"}},
           {"absent usefulness is 0.5",
            {frame("a", 15'000, "A."), frame("b", 10'000, "B.", 0.6)},
            {"b"}},
           {"absent beats 0.4", {frame("a", 10'000, "A.", 0.4), frame("b", 19'000, "B.")}, {"b"}},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placed(section(10'000, 20'000, {Paragraph{"Text."}}), c.frames), c.ids);
  }
}

// Ranking chooses the frames and time orders them; these are separate steps. Both frames fit into
// the 140 words, so the higher rank of "later" must not put it in front.
TEST(PlaceSectionFigures, PlacesInTimeOrderAfterTheFirstParagraph) {
  // The more useful frame is the later one; figures still go in time order.
  const std::vector<FrameRecord> frames{frame("later", 18'000, "Later.", 0.9),
                                        frame("earlier", 12'000, "Earlier.", 0.8)};
  const writing::Heading heading{3, "Sub"};
  const Paragraph first{words(70)};
  const Paragraph second{words(70)};
  std::vector<ArticleSection> sections{section(10'000, 20'000, {heading, first, second}),
                                       section(10'000, 20'000, {heading, writing::List{{"x"}}})};
  place_section_figures(sections, frames);
  EXPECT_EQ(sections[0].blocks, (Blocks{heading, first, Figure{"earlier", "Earlier.", "Earlier."},
                                        Figure{"later", "Later.", "Later."}, second}));
  // Both frames are used up: the second section, at the same time, gets none.
  EXPECT_EQ(sections[1].blocks, (Blocks{heading, writing::List{{"x"}}}));

  // Without a paragraph to follow, the figures go to the end of the section. The same frames are
  // free again, because what is used up is remembered within one call only.
  std::vector<ArticleSection> no_paragraph{
      section(10'000, 20'000, {heading, writing::List{{words(120)}}})};
  place_section_figures(no_paragraph, frames);
  EXPECT_EQ(no_paragraph[0].blocks,
            (Blocks{heading, writing::List{{words(120)}}, Figure{"earlier", "Earlier.", "Earlier."},
                    Figure{"later", "Later.", "Later."}}));
}

TEST(PlaceSectionFigures, UsedFramesAreNotOfferedAgain) {
  // "shared" lies in both windows, 5'000 to 25'000 and 15'000 to 35'000. The second section has
  // room for one figure, so if "shared" were offered again its 0.9 would beat the 0.1 of "own".
  const std::vector<FrameRecord> frames{frame("shared", 20'000, "S.", 0.9),
                                        frame("own", 30'000, "O.", 0.1)};
  std::vector<ArticleSection> sections{section(10'000, 20'000, {Paragraph{"One."}}),
                                       section(20'000, 30'000, {Paragraph{"Two."}})};
  place_section_figures(sections, frames);
  EXPECT_EQ(figure_ids(sections[0]), Ids{"shared"});
  EXPECT_EQ(figure_ids(sections[1]), Ids{"own"});
}

TEST(PlaceSectionFigures, FiguresAlreadyThereAreNeitherCountedNorUsed) {
  // The 200 words in the caption and alt text would earn a second figure if they counted. With the
  // 10 words of the paragraph there is one, and f1 wins it by lying exactly on the middle.
  const Figure existing{"f1", words(200), words(200)};
  std::vector<ArticleSection> sections{section(10'000, 20'000, {existing, Paragraph{words(10)}})};
  place_section_figures(sections, std::vector{frame("f1", 15'000), frame("f2", 16'000)});
  // One figure (the caption's words do not count), and f1 may be placed again.
  EXPECT_EQ(figure_ids(sections[0]), (Ids{"f1", "f1"}));
}

TEST(PlaceSectionFigures, NothingToPlaceLeavesSectionsAlone) {
  // The windows are 5'000 to 25'000 and 55'000 to 95'000, so the frames at 40'000 and 200'000 miss
  // both. The sections must then stay equal block for block, long text or not.
  const std::vector<ArticleSection> before{
      section(10'000, 20'000, {Paragraph{words(200)}}),
      section(60'000, 90'000, {writing::Heading{3, "H"}, writing::Quote{"Q.", 1}})};
  for (const auto& frames :
       {std::vector<FrameRecord>{}, std::vector{frame("far", 200'000), frame("near", 40'000)}}) {
    std::vector<ArticleSection> sections = before;
    place_section_figures(sections, frames);
    EXPECT_EQ(sections, before);
  }
}

TEST(PlaceSectionFigures, CaptionTextWithoutMetaSentences) {
  struct Case {
    std::string_view caption, text;
  };
  // A sentence about the article itself is dropped and the rest kept. The opener "In summary"
  // gives such a sentence away only at its start, so the same words at the end do no harm.
  for (const auto& c : std::to_array<Case>({
           {"The login form uses this framework. It has two fields.", "It has two fields."},
           {"Built on this framework.", ""},
           {"In summary, the form is short. The form is short in summary.",
            "The form is short in summary."},
           {"", ""},
           // The caption is cleaned first, so its narrating opener does not
           // make it a meta sentence.
           {"The frame shows the export dialog", "The export dialog."},
       })) {
    SCOPED_TRACE(c.caption);
    std::vector<ArticleSection> sections{section(0, 1'000, {Paragraph{"Text."}})};
    place_section_figures(sections, std::vector{frame("f", 500, std::string(c.caption))});
    // The figure is placed even when no text is left. An empty caption still counts as a caption
    // here, unlike an absent one.
    ASSERT_EQ(sections[0].blocks.size(), 2u);
    const auto& figure = std::get<Figure>(sections[0].blocks[1]);
    EXPECT_EQ(figure.frame_id, "f");
    EXPECT_EQ(figure.caption, c.text);
    EXPECT_EQ(figure.alt, c.text);
  }
}

}  // namespace
}  // namespace quillory::pipeline
