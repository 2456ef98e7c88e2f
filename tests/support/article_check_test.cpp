// The shared article check against the garbage it exists for: labels and
// marks copied from the prompts, empty or repeated framing, headings alike,
// figures that are not there or not in their section, empty lists.
#include "support/article_check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.hpp"

namespace quillory::testing {
namespace {

using writing::Article;
using writing::ArticleSection;
using writing::Figure;
using writing::List;
using writing::Paragraph;

const std::vector<media::FrameRecord> kFrames = {{.id = "f00012000", .timestamp_ms = 12'000},
                                                 {.id = "f00051000", .timestamp_ms = 51'000},
                                                 {.id = "f00070000", .timestamp_ms = 70'000}};

Article clean_article() {
  Article a{.title = "Pinbox Review: Easy Sharing, No API",
            .language = "en",
            .summary = "Pinbox keeps a team's links on shared boards.",
            .intro = "Pinbox saves links, notes and files into shared boards.",
            .conclusion = "Small teams get easy sharing; developers get no API."};
  a.sections = {
      {.id = "s1",
       .heading = "Boards for the whole team",
       .start_ms = 0,
       .end_ms = 60'000,
       .blocks = {Paragraph{"Every board can be opened by the whole team."},
                  Figure{"f00012000", "The board list.", "Board list"},
                  List{{"Links", "Notes [see below]"}}}},
      {.id = "s2",
       .heading = "Sharing a board",
       .start_ms = 60'000,
       .end_ms = 120'000,
       .blocks = {Paragraph{"Figure it out: the Share button sits at the top (at the right)."},
                  Figure{"f00070000", "The Share dialog.", "Share dialog"},
                  Figure{"f00051000", "Just before the dialog.", "Share button"}}}};
  a.faq = {{"Does Pinbox have an API?", "No, Pinbox has no API."}};
  return a;
}

TEST(ArticleCheck, ACleanArticleHasNoFault) {
  EXPECT_EQ(article_faults(clean_article(), kFrames), std::vector<std::string>{});
}

TEST(ArticleCheck, EachKindOfGarbageIsNamedWithItsPlace) {
  struct Case {
    const char* what;
    std::function<void(Article&)> spoil;
    std::string fault;
  };
  auto paragraph = [](Article& a, std::string text) {
    std::get<Paragraph>(a.sections[0].blocks[0]).text = std::move(text);
  };
  const Case cases[] = {
      {"a label copied twice",
       [&](Article& a) { paragraph(a, "Paragraph: Paragraph: Every board."); },
       "section s1 block 1 begins with the prompt label \"Paragraph:\": Paragraph: Paragraph: "
       "Every board."},
      {"a figure written as a paragraph", [&](Article& a) { paragraph(a, "Figure f2: A screen."); },
       "section s1 block 1 begins with the prompt label \"Figure f2:\": Figure f2: A screen."},
      {"a label on a later line of the intro",
       [](Article& a) { a.intro = "Pinbox saves links.\nSub-heading: Boards"; },
       "intro begins with the prompt label \"Sub-heading:\": Pinbox saves links.\nSub-heading: "
       "Boards"},
      {"a transcript time mark", [&](Article& a) { paragraph(a, "[52000] Saving a link works."); },
       "section s1 block 1 holds the prompt mark \"[52000]\": [52000] Saving a link works."},
      {"a frame time", [](Article& a) { a.faq[0].answer = "See the list (at 12000 ms)."; },
       "faq 1 answer holds the prompt mark \"(at 12000 ms\": See the list (at 12000 ms)."},
      {"a fact's kind tag",
       [](Article& a) { std::get<List>(a.sections[0].blocks[2]).items[0] = "(price) $5 a month"; },
       "section s1 block 3 item 1 holds the prompt mark \"(price)\": (price) $5 a month"},
      {"an empty intro", [](Article& a) { a.intro = " "; }, "intro is empty"},
      {"an empty summary", [](Article& a) { a.summary.clear(); }, "summary is empty"},
      {"intro equal to conclusion", [](Article& a) { a.conclusion = a.intro + " "; },
       "intro and conclusion are the same text: Pinbox saves links, notes and files into shared "
       "boards."},
      {"two headings alike",
       [](Article& a) { a.sections[1].heading = "Boards  for the whole TEAM."; },
       "sections s1 and s2 have the same heading: Boards  for the whole TEAM."},
      {"a frame that is not there",
       [](Article& a) { std::get<Figure>(a.sections[1].blocks[1]).frame_id = "f00099000"; },
       "section s2 block 2 shows the frame \"f00099000\", which frames.json does not hold"},
      {"a frame of another section",
       [](Article& a) { std::get<Figure>(a.sections[1].blocks[1]).frame_id = "f00012000"; },
       "section s2 block 2 shows the frame \"f00012000\" at 12000 ms, outside its section "
       "(60000 to 120000 ms)"},
      {"a list without items",
       [](Article& a) { std::get<List>(a.sections[0].blocks[2]).items.clear(); },
       "section s1 block 3 is a list without items"},
      {"an empty heading", [](Article& a) { a.sections[0].heading.clear(); },
       "section s1 heading is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Article a = clean_article();
    c.spoil(a);
    EXPECT_EQ(article_faults(a, kFrames), std::vector<std::string>{c.fault});
  }
}

TEST(ArticleCheck, AJobFolderWithoutItsFilesIsAFault) {
  TempDir dir;
  EXPECT_EQ(job_article_faults(dir.path()).size(), 1u);
  write_file(dir / "article.json", writing::article_to_json(clean_article()));
  const auto faults = job_article_faults(dir.path());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_TRUE(faults[0].starts_with("frames.json cannot be read: ")) << faults[0];
}

}  // namespace
}  // namespace quillory::testing
