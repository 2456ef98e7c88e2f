// The shared article check against the garbage it exists for: labels and
// marks copied from the prompts, Markdown marks, empty or repeated framing,
// headings alike, figures that are not there or not in their section,
// empty lists; and, read as a reader reads, texts said twice, headings cut
// from sentences and steps left out.
#include "support/article_check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/reader_text.hpp"
#include "support/temp_dir.hpp"

namespace quillory::testing {
namespace {

using writing::Article;
using writing::ArticleSection;
using writing::Figure;
using writing::List;
using writing::Paragraph;
using writing::Quote;

// These tests pin the exact wording of the article check. A sound article passes first; each table
// entry then spoils a fresh copy in one way and expects a list holding just that entry's sentence,
// so a missed fault, an extra one or a changed word fails the test. The first table runs without
// reader terms, the second with them. The last tests take the text comparison on its own and then
// the reading of a job folder.
const std::vector<media::FrameRecord> kFrames = {{.id = "f00012000", .timestamp_ms = 12'000},
                                                 {.id = "f00051000", .timestamp_ms = 51'000},
                                                 {.id = "f00070000", .timestamp_ms = 70'000}};

// The table entries reach into this article by position, so moving a section or block here breaks
// their std::get calls and the numbers in the expected sentences, which count from 1:
// sections[0].blocks[2] is "section s1 block 3".
Article clean_article() {
  Article a{.title = "Pinbox Review: Easy Sharing, No API",
            .language = "en",
            .summary = "Pinbox keeps a team's links on shared boards.",
            .intro = "Pinbox saves links, notes and files into shared boards.",
            .conclusion = "Small teams get easy sharing; developers get no API."};
  // Several texts come close to a fault on purpose: "[see below]" holds no time, "Figure it out:"
  // is no figure label and "(at the right)" is no frame time. Frame f00051000 lies 9000 ms before
  // s2 starts at 60000, still within the 10 s a figure may reach.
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
                  Figure{"f00051000", "Just before the dialog.", "Share button"},
                  List{{"Open the board.", "Click the Share button."}}}}};
  a.faq = {{"Does Pinbox have an API?", "No, Pinbox has no API."}};
  return a;
}

TEST(ArticleCheck, ACleanArticleHasNoFault) {
  // If this fails, expect the tables below to fail as well, since each entry counts on the
  // unspoiled article adding no fault of its own.
  EXPECT_EQ(article_faults(clean_article(), kFrames), std::vector<std::string>{});
}

TEST(ArticleCheck, EachKindOfGarbageIsNamedWithItsPlace) {
  struct Case {
    const char* what;
    std::function<void(Article&)> spoil;
    // The complete sentence, compared for equality, so rewording a message in the check means
    // changing it here too.
    std::string fault;
  };
  // Replaces the text of s1's first block. std::get throws if that block is no longer a Paragraph,
  // so a changed fixture shows up at once.
  auto paragraph = [](Article& a, std::string text) {
    std::get<Paragraph>(a.sections[0].blocks[0]).text = std::move(text);
  };
  // Some entries also fix edges of the rules: an intro of one space counts as empty, a conclusion
  // differing by a trailing space equals the intro, and a doubled label is reported once. Frame
  // f00012000 fails in s2 because 12000 is below 60000 - 10000 = 50000.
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
      {"emphasis in single asterisks",
       [&](Article& a) { paragraph(a, "They called the tool *Bolt* from the start."); },
       "section s1 block 1 holds the Markdown mark \"*\": They called the tool *Bolt* from the "
       "start."},
      {"bold marks in a list item",
       [](Article& a) { std::get<List>(a.sections[0].blocks[2]).items[0] = "**Links** first"; },
       "section s1 block 3 item 1 holds the Markdown mark \"**\": **Links** first"},
      {"emphasis in underscores", [](Article& a) { a.summary = "Pinbox is _really_ simple."; },
       "summary holds the Markdown mark \"_\": Pinbox is _really_ simple."},
      {"a heading mark on a line of its own",
       [&](Article& a) { paragraph(a, "Every board.\n## Step 3"); },
       "section s1 block 1 holds the Markdown mark \"##\": Every board.\n## Step 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each entry, so that one spoiling never carries over into the next.
    Article a = clean_article();
    c.spoil(a);
    // Comparing the whole list means a spoiling may break one rule only. A frame id that is not in
    // the list, for instance, must not be reported as out of range too.
    EXPECT_EQ(article_faults(a, kFrames), std::vector<std::string>{c.fault});
  }
}

TEST(ArticleCheck, StarsAndUnderscoresThatMarkNothingAreText) {
  Article a = clean_article();
  // The underscores sit inside a word. The two stars could look like a pair, but the first is
  // followed by a space and so opens no emphasis.
  std::get<Paragraph>(a.sections[0].blocks[0]).text =
      "Set file_name_prefix first; 5 * 3 boards cost $5*, see terms.";
  EXPECT_EQ(article_faults(a, kFrames), std::vector<std::string>{});
}

// What a reader would see twice, or miss, in an article that is otherwise
// sound: each case spoils the clean article once.
TEST(ArticleCheck, AReaderNoticesWhatIsSaidTwiceCutOrLeftOut) {
  // The second and third `said` texts split "six hundred" between them. The quote entry below uses
  // 600 and expects no number fault, so numbers must be read across the joined texts. The steps
  // are in lower case while the article writes "Open the board.", so case must not matter.
  const ReaderTerms terms{.names = {"Pinbox"},
                          .steps = {"open the board", "click the Share button"},
                          .details = {"opened by the whole team"},
                          .said = {"Each file can be at most one hundred megabytes.",
                                   "Search stays fast with six", "hundred pins."}};
  Article clean = clean_article();
  // Shows that the terms alone raise nothing: both steps stand in s2's list and the detail in s1's
  // first paragraph.
  EXPECT_EQ(article_faults(clean, kFrames, terms), std::vector<std::string>{});

  struct Case {
    const char* what;
    std::function<void(Article&)> spoil;
    std::string fault;
  };
  // Unlike the helper of the first table, this one takes the section's index; it works for both
  // because each opens with a Paragraph.
  auto paragraph = [](Article& a, std::size_t section, std::string text) {
    std::get<Paragraph>(a.sections[section].blocks[0]).text = std::move(text);
  };
  auto items = [](Article& a, std::vector<std::string> texts) {
    std::get<List>(a.sections[0].blocks[2]).items = std::move(texts);
  };
  const Case cases[] = {
      {"two items of a list, one naming the product",
       [&](Article& a) {
         // Items 1 and 3 differ only by "Pinbox", which is in `names` and drops out of the
         // comparison. The fault quotes the later item.
         items(a, {"There is no app for Linux yet.", "Links",
                   "There is no Pinbox app for Linux yet."});
       },
       "section s1 block 3 items 1 and 3 say the same: There is no Pinbox app for Linux yet."},
      {"a sentence of one section in another, its number in words",
       [&](Article& a) {
         // "one hundred" and "100" must compare as equal. The sentence is also in `said`, so the
         // number itself raises no second fault.
         paragraph(a, 1, "Each file can be at most one hundred megabytes.");
         items(a, {"Each file can be at most 100 megabytes.", "Notes"});
       },
       "section s2 block 1 says again what section s1 block 3 says: Each file can be at most one "
       "hundred megabytes."},
      {"a body list under a fixed list with the same items",
       [&](Article& a) {
         // Placed in front, the fixed section is the one read first, and s1's unchanged list
         // becomes the repeat.
         a.sections.insert(a.sections.begin(), {.id = "x-requirements",
                                                .heading = "What you need",
                                                .blocks = {List{{"Links", "Notes [see below]"}}}});
       },
       "section s1 block 3 repeats the list of section x-requirements block 1: Links"},
      {"a paragraph after a quote saying it again",
       [](Article& a) {
         auto& blocks = a.sections[0].blocks;
         blocks.insert(blocks.begin() + 1,
                       Quote{"Search stayed fast with six hundred pins.", 9000});
         // begin() is asked for again because the first insert may have moved the elements and
         // left older iterators invalid. The quote ends up as block 2 and this paragraph as block
         // 3.
         blocks.insert(blocks.begin() + 2,
                       Paragraph{"In the demo, search stayed fast with about 600 pins."});
       },
       "section s1 block 3 says again the quote of block 2: In the demo, search stayed fast with "
       "about 600 pins."},
      {"a heading cut from the section's first sentence",
       [&](Article& a) { a.sections[0].heading = "Every board can be opened by"; },
       "section s1 heading is the start of a sentence of its section: \"Every board can be opened "
       "by\" / \"Every board can be opened by the whole team.\""},
      {"a sub-heading that is a whole sentence of its section",
       [&](Article& a) {
         a.sections[1].blocks.insert(a.sections[1].blocks.begin(),
                                     writing::Heading{3, "Open the board first"});
         // The paragraph's first sentence equals the sub-heading put in as block 1. Appended last,
         // it leaves the list with both steps untouched.
         a.sections[1].blocks.push_back(Paragraph{"Open the board first. Then share it."});
       },
       "section s2 block 1 is the start of a sentence of its section: \"Open the board first\" / "
       "\"Open the board first.\""},
      {"a step of the video left out",
       [](Article& a) {
         // "Open the board." stays so that step 1 is still found. The paragraph's mention of "the
         // Share button" does not stand in for step 2.
         std::get<List>(a.sections[1].blocks.back()).items = {"Open the board.", "Share it."};
       },
       "step 2 of the video's procedure is not in the body: click the Share button"},
      {"a detail of the procedure left out",
       [&](Article& a) { paragraph(a, 0, "Every board can be shared."); },
       "the body leaves out a detail of the video's procedure: opened by the whole team"},
      {"a number the video never gives",
       [&](Article& a) {
         // 40 is in none of the `said` texts, and the frames here are given no visible text that
         // could show it.
         items(a, {"Links", "Up to 40 boards."});
       },
       "section s1 block 3 gives 40, a number the video never says or shows: Up to 40 boards."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Article a = clean_article();
    c.spoil(a);
    EXPECT_EQ(article_faults(a, kFrames, terms), std::vector<std::string>{c.fault});
  }
}

// Short headings that open their paragraph, as a how-to's actions do, are
// headings; texts said in two sections only in the fixed lists are
// summaries.
TEST(ArticleCheck, AReaderTakesAnActionHeadingAndAListOfPointsAsWritten) {
  Article a = clean_article();
  // Three words that open the paragraph's longer sentence are accepted, whereas the six-word
  // "Every board can be opened by" above is a fault.
  a.sections[1].heading = "Open the board";
  std::get<Paragraph>(a.sections[1].blocks[0]).text = "Open the board you want to share.";
  // The first item repeats s1's paragraph word for word, which is allowed in this fixed list.
  a.sections.push_back(
      {.id = "x-pros-cons",
       .heading = "Pros and cons",
       .blocks = {List{{"Every board can be opened by the whole team.", "There is no API."}}}});
  EXPECT_EQ(article_faults(a, kFrames,
                           ReaderTerms{.names = {"Pinbox"}, .steps = {"click the Share button"}}),
            std::vector<std::string>{});
}

// How texts are compared: by their words, numbers said or written alike,
// past the names; German ordinals stay inside their sentence.
TEST(ReaderText, ReadsNumbersAndNamesAsAReaderDoes) {
  const std::vector<std::string> names = {"Lund & Moss", "Pinbox"};
  const ReaderText english("en", names);
  // Number words combine by value: "forty two thousand" is 42 * 1000 = 42000, while "twenty twenty
  // one" reads as a year, 2021. An "and" inside a number disappears, one between phrases stays. A
  // name goes together with its possessive ending.
  const std::pair<const char*, const char*> cases[] = {
      {"One hundred and twenty euros.", "120 euros"},
      {"It started in twenty twenty one.", "it started in 2021"},
      {"Sales of forty two thousand dollars", "sales of 42000 dollars"},
      {"Sales of 42,000 dollars", "sales of 42000 dollars"},
      {"It holds fifteen kilos, not five hundred and fifty.", "it holds 15 kilos not 550"},
      {"Back in nineteen ninety, and in two thousand and nine", "back in 1990 and in 2009"},
      {"About six hundred pins", "about 600 pins"},
      {"Lund & Moss's first tool at Pinbox", "first tool at"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(english.key(text), key) << text;
  // The German number word is only put in lower case, not turned into 15.
  EXPECT_EQ(ReaderText("de", {}).key("fünfzehn Kilo"), "fünfzehn kilo");
  EXPECT_EQ(ReaderText("de", {}).sentences("Am 3. Mai kam er. Dann ging er!"),
            (std::vector<std::string>{"Am 3. Mai kam er.", "Dann ging er!"}));
  // The same "3." that stays inside a German date ends a sentence in English.
  EXPECT_EQ(english.sentences("It is 3. Then it is 4."),
            (std::vector<std::string>{"It is 3.", "Then it is 4."}));
  // Japanese sentences split at their full stop with no space after it.
  EXPECT_EQ(ReaderText("ja", {}).sentences("これはペンです。あれは本です。"),
            (std::vector<std::string>{"これはペンです。", "あれは本です。"}));
}

TEST(ArticleCheck, AJobFolderWithoutItsFilesIsAFault) {
  TempDir dir;
  // Both files are absent, yet one fault is expected, not two.
  EXPECT_EQ(job_article_faults(dir.path()).size(), 1u);
  write_file(dir / "article.json", writing::article_to_json(clean_article()));
  const auto faults = job_article_faults(dir.path());
  // ASSERT rather than EXPECT, because the next line reads faults[0] and must not run on an empty
  // list.
  ASSERT_EQ(faults.size(), 1u);
  // Only the opening is compared, as the reason that follows is not fixed here.
  EXPECT_TRUE(faults[0].starts_with("frames.json cannot be read: ")) << faults[0];
}

}  // namespace
}  // namespace quillory::testing
