/*
 * Pins down what the article gate takes out and which articles it refuses to show. The first tests
 * run clean_article_sections on small articles and compare both its count and the sections or FAQ
 * left over, whole values at a time, so a changed id, end or warning fails as well. The next one
 * checks the log line that drop_empty_and_repeated_parts writes for each write path. The last ones
 * hold check_article_quality to its section and word minimums and to the exact message it returns.
 */
#include "text/article_checks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/blocks.hpp"
#include "util/log.hpp"

namespace quillory::text {
namespace article_checks_test {

using writing::Article;
using writing::ArticleSection;
using writing::FaqItem;
using Blocks = std::vector<Block>;

// Numbers the words, so words(3) is "word0 word1 word2" and no word repeats; the quality check
// counts each as one word. Zero gives an empty string.
std::string words(int n, std::string_view word = "word") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    out += word;
    out += std::to_string(i);
  }
  return out;
}

// Filled by position: start and end are both int64_t, so swapping those two fields in
// ArticleSection would swap the values here without a compile error.
ArticleSection section(std::string id, std::string heading, int64_t start, int64_t end,
                       Blocks blocks, std::vector<std::string> warnings = {}) {
  return ArticleSection{std::move(id), std::move(heading), start,
                        end,           std::move(blocks),  std::move(warnings)};
}

Article article_of(std::vector<ArticleSection> sections, std::vector<FaqItem> faq = {}) {
  Article a;
  a.title = "Title";
  a.sections = std::move(sections);
  a.faq = std::move(faq);
  return a;
}

TEST(SectionHasText, WhichBlocksCount) {
  struct Case {
    std::string_view name;
    Blocks blocks;
    bool has;
  };
  // A paragraph of white space counts as blank even when it holds a no-break space. For a list the
  // number of items decides, not what they say: one empty item is text, no items are not.
  for (const auto& c : std::to_array<Case>({
           {"paragraph", {Paragraph{"Word."}}, true},
           {"blank paragraph", {Paragraph{" \u00a0\n"}}, false},
           {"quote", {Quote{"Said.", 0}}, true},
           {"list with one empty item", {List{{""}}}, true},
           {"list without items", {List{}}, false},
           {"heading and figure", {Heading{3, "H"}, Figure{"f1", "Cap.", "Alt"}}, false},
           {"nothing", {}, false},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(section_has_text(c.blocks), c.has);
  }
}

TEST(CleanArticleSections, MergesSectionsWithTheSameHeadingKey) {
  // Case and punctuation do not count in the key, so s1, s3 and s4 share one. Headings without a
  // letter or digit, as in s5 and s6, share a key as well and merge with each other. The end of s1
  // starts at 40'000, stays there after s3 (30'000) and becomes 90'000 after s4; the earlier start
  // of s3 changes nothing.
  Article a = article_of({
      section("s1", "Pricing & Plans", 10'000, 40'000, {Paragraph{"First."}}, {"w1"}),
      section("s2", "Setup", 40'000, 50'000, {Paragraph{"Setup text."}}),
      section("s3", "pricing plans", 5'000, 30'000, {Paragraph{"Second."}}, {"w3"}),
      section("s4", "PRICING-PLANS!", 60'000, 90'000, {Paragraph{"Third."}}),
      section("s5", "***", 0, 1, {Paragraph{"No letters."}}),
      section("s6", "?!", 0, 2, {Paragraph{"None either."}}),
  });
  // Counts the sections absorbed: s3, s4 and s6.
  EXPECT_EQ(clean_article_sections(a), 3u);
  EXPECT_EQ(a.sections,
            (std::vector<ArticleSection>{
                // The absorber keeps its id, heading, start and warnings; its end grows
                // only from the later end.
                section("s1", "Pricing & Plans", 10'000, 90'000,
                        {Paragraph{"First."}, Paragraph{"Second."}, Paragraph{"Third."}}, {"w1"}),
                section("s2", "Setup", 40'000, 50'000, {Paragraph{"Setup text."}}),
                section("s5", "***", 0, 2, {Paragraph{"No letters."}, Paragraph{"None either."}}),
            }));
}

TEST(CleanArticleSections, AbsorbedBlocksThatRepeatTheAbsorberGo) {
  const std::string five = "alpha bravo charlie delta echo";
  const std::string six = "kilo lima mike november oscar papa";
  const Figure fig{"f1", "Caption.", "Alt"};
  const Figure new_fig{"f9", "New.", "New"};
  const List items{{"a", "b"}};
  // Each block of s2 is held against what s1 already has. A figure repeats by its frame id, so f1
  // goes despite its other caption. A list must be equal item by item: the reversed one stays, the
  // equal one and the empty one go. A quote stays even though a paragraph has the same words, and
  // an equal two-word paragraph is not enough of a repeat to go.
  Article a = article_of({
      section("s1", "Same", 0, 10, {Paragraph{five}, Paragraph{six}, fig, items, List{}}),
      section(
          "s2", "same", 0, 5,
          {Figure{"f1", "Other caption.", "Other"}, new_fig, new_fig, List{{"a", "b"}},
           List{{"b", "a"}}, List{}, Paragraph{five + " golf"}, Paragraph{six + " golf"},
           Heading{3, "Same"}, Quote{five, 1}, Paragraph{"Two words."}, Paragraph{"Two words."}}),
  });
  EXPECT_EQ(clean_article_sections(a), 1u);
  ASSERT_EQ(a.sections.size(), 1u);
  // A near repeat of the 5-word paragraph stays, of the 6-word one goes; a
  // block appended from the absorbed section counts as held (the second f9).
  EXPECT_EQ(a.sections[0].blocks,
            (Blocks{Paragraph{five}, Paragraph{six}, fig, items, List{}, new_fig, List{{"b", "a"}},
                    Paragraph{five + " golf"}, Heading{3, "Same"}, Quote{five, 1},
                    Paragraph{"Two words."}, Paragraph{"Two words."}}));
}

TEST(CleanArticleSections, SectionsWithoutTextGoTheirFiguresMoveBack) {
  const Figure lost{"f0", "Lost.", "Lost"};
  const Figure moved{"f1", "Moved.", "Moved"};
  const Figure moved_too{"f2", "Too.", "Too"};
  // s1 has no text and no section before it, so its figure goes with it. s3 passes its two figures
  // to s2 in order, but its heading, blank paragraph and warning are dropped and the end of s2
  // stays 20. s4 stays because its list has an item.
  Article a = article_of({
      section("s1", "First", 0, 10, {Heading{3, "H"}, lost}),
      section("s2", "Second", 10, 20, {Paragraph{"Text."}}),
      section("s3", "Third", 20, 30, {Heading{3, "H"}, moved, Paragraph{" "}, moved_too}, {"w"}),
      section("s4", "Fourth", 30, 40, {List{{""}}}),
  });
  EXPECT_EQ(clean_article_sections(a), 2u);
  EXPECT_EQ(a.sections, (std::vector<ArticleSection>{
                            section("s2", "Second", 10, 20, {Paragraph{"Text."}, moved, moved_too}),
                            section("s4", "Fourth", 30, 40, {List{{""}}}),
                        }));
}

TEST(CleanArticleSections, RepeatedFaqAnswersGo) {
  const std::string other = "You can export every report as a file from the menu.";
  // The length of the later answer decides whether a near repeat is enough. Q3 has 5 words and
  // stays beside Q1; Q5 has 6 and goes, although Q4, which it resembles, has just 5. Q6 shares
  // words with Q4 but says more, so it stays.
  Article a = article_of({}, {
                                 {"Q1", "Yes, it is free."},
                                 {"Q2", "  Yes, it is free.\n"},    // equal once trimmed
                                 {"Q3", "Yes, it is free today."},  // 5 words: equality only
                                 {"Q4", "Export reports from the menu."},
                                 {"Q5", "Export reports from the menu today."},  // 6 words, near Q4
                                 {"Q6", other},
                             });
  EXPECT_EQ(clean_article_sections(a), 2u);
  EXPECT_EQ(a.faq, (std::vector<FaqItem>{{"Q1", "Yes, it is free."},
                                         {"Q3", "Yes, it is free today."},
                                         {"Q4", "Export reports from the menu."},
                                         {"Q6", other}}));
}

TEST(CleanArticleSections, EmptyArticleIsUnchanged) {
  Article a = article_of({});
  const Article before = a;
  EXPECT_EQ(clean_article_sections(a), 0u);
  EXPECT_EQ(a, before);
}

TEST(LogQualityGate, LogsOnlyWhenSomethingWasTakenOut) {
  util::LogCapture capture;
  Article clean = article_of({section("s1", "One", 0, 1, {Paragraph{"Text."}})});
  drop_empty_and_repeated_parts(clean, WritePath::thorough);
  EXPECT_TRUE(capture.lines().empty());

  // Two parts go here: s2, which has a heading but no text, and the second FAQ item, whose answer
  // equals the first.
  Article thorough = article_of({section("s1", "One", 0, 1, {Paragraph{"Text."}}),
                                 section("s2", "Two", 1, 2, {Heading{3, "H"}})},
                                {{"Q", "A."}, {"Q again", "A."}});
  drop_empty_and_repeated_parts(thorough, WritePath::thorough);
  EXPECT_EQ(thorough.sections.size(), 1u);
  // Neither section has any block and their headings share a key, so nothing is left and both
  // count.
  Article fast = article_of({section("s1", "One", 0, 1, {}), section("s2", "one", 1, 2, {})});
  drop_empty_and_repeated_parts(fast, WritePath::fast);
  // The wording is the same on both paths; the log target tells them apart.
  EXPECT_EQ(capture.lines(), (std::vector<util::LogLine>{
                                 {"quillory_lib::pipeline::write", spdlog::level::info,
                                  "gate: 2 empty or repeated part(s) taken out"},
                                 {"quillory_lib::pipeline::fast", spdlog::level::info,
                                  "gate: 2 empty or repeated part(s) taken out"},
                             }));
}

std::string gate_message(uint64_t sections, uint64_t words) {
  return "The article did not come out well enough to show: " + std::to_string(sections) +
         " section(s) with text and " + std::to_string(words) +
         " words were left after the checks. Try again, or choose a bigger model under AI Models "
         "(a free model is not always up to the whole article).";
}

// Sections with the given paragraph words each.
Article sections_of(const std::vector<int>& word_counts) {
  std::vector<ArticleSection> sections;
  for (std::size_t i = 0; i < word_counts.size(); ++i) {
    // The headings are the same on purpose of nothing but brevity: the quality check is called
    // without the cleaning step, so the sections are not merged.
    sections.push_back(
        section("s" + std::to_string(i + 1), "H", 0, 1, {Paragraph{words(word_counts[i])}}));
  }
  return article_of(std::move(sections));
}

TEST(CheckArticleQuality, Thresholds) {
  struct Case {
    uint64_t transcript;
    std::vector<int> sections;
    bool passes;
  };
  // From 600 transcript words on, an article needs two sections and an eighth of the transcript,
  // rounded down, but at least 80 words. 600 / 8 is 75, so 80 holds; 647 / 8 still rounds down to
  // 80; 648 / 8 is 81; 1000 / 8 is 125; 1499 / 8 rounds down to 187. At 1500 it takes three
  // sections and 200 words, although an eighth would be 187. At 599 a single section of 10 words
  // passes.
  for (const auto& c : std::to_array<Case>({
           {599, {10}, true},
           {600, {40, 40}, true},
           {600, {40, 39}, false},
           {600, {80}, false},  // one section
           {647, {40, 40}, true},
           {648, {41, 40}, true},
           {648, {40, 40}, false},  // 81 needed
           {1000, {100, 25}, true},
           {1000, {100, 24}, false},
           {1499, {100, 87}, true},
           {1499, {100, 86}, false},
           {1500, {100, 100}, false},  // two sections
           {1500, {100, 50, 50}, true},
           {1500, {100, 50, 49}, false},
       })) {
    SCOPED_TRACE(c.transcript);
    EXPECT_EQ(
        check_article_quality(sections_of(c.sections), c.transcript, ModelPlace::local).has_value(),
        c.passes);
  }
  EXPECT_EQ(check_article_quality(sections_of({40, 39}), 600, ModelPlace::local).error(),
            gate_message(2, 79));
  // A cloud model is changed on the same page, where another provider is one choice.
  EXPECT_EQ(check_article_quality(sections_of({40, 39}), 600, ModelPlace::cloud).error(),
            "The article did not come out well enough to show: 2 section(s) with text and 79 "
            "words were left after the checks. Try again, or try a larger model or another "
            "provider under AI Models.");
}

TEST(CheckArticleQuality, AnEmptyArticleFailsHoweverShortTheVideo) {
  for (uint64_t transcript : {0, 25, 599, 1500}) {
    SCOPED_TRACE(transcript);
    // Below 600 words the video held too little; from there on the model
    // gave too little.
    const std::string too_few = too_few_facts_message(transcript, ModelPlace::local);
    EXPECT_EQ(too_few == kTooFewFacts, transcript < 600);
    // No section, or only fixed lists, or sections without text.
    EXPECT_EQ(check_article_quality(article_of({}), transcript, ModelPlace::local).error(),
              too_few);
    // The list has text, but the x- id marks a section that does not count, and s1 has just a
    // heading, so the article is as empty as one without sections.
    EXPECT_EQ(check_article_quality(
                  article_of({section("x-takeaways", "Key takeaways", 0, 1, {List{{"One."}}}),
                              section("s1", "Heading only", 0, 1, {Heading{3, "H"}})}),
                  transcript, ModelPlace::local)
                  .error(),
              too_few);
  }
  // Sections without an intro or conclusion (the framing fallback) are no
  // empty article.
  EXPECT_TRUE(check_article_quality(sections_of({100, 100, 100}), 599, ModelPlace::local));
}

TEST(CheckArticleQuality, ScriptsWithoutSpacesCountTheirWords) {
  const auto paragraph = [](std::size_t n, std::string_view piece) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += piece;
    return Paragraph{text};
  };
  // 70 words of Japanese, 70 of Chinese and 15 Thai pieces of 4 words each make 200, exactly the
  // minimum for a transcript of 1500. Counting by white space would find three words in all.
  Article a = article_of({
      section("s1", "写真", 0, 1, {paragraph(70, "写真、")}),
      section("s2", "导出", 0, 1, {paragraph(70, "导出、")}),
      section("s3", "โปรแกรม", 0, 1, {paragraph(15, "โปรแกรมนี้เร็วมาก")}),
  });
  EXPECT_TRUE(check_article_quality(a, 1500, ModelPlace::local));
  // Without the Thai section 140 words in two sections remain, short on both counts.
  a.sections.pop_back();
  EXPECT_EQ(check_article_quality(a, 1500, ModelPlace::local).error(), gate_message(2, 140));
}

TEST(CheckArticleQuality, WhichSectionsAndWordsCount) {
  // The id test wants a lower-case "x-" at the start: x-takeaways and its 500 words are left out,
  // while "x" and "X-a" count. The quote makes s1 a section with text, but its 40 words are not
  // added. Headings, captions and alt texts add neither a section nor words.
  Article a = article_of({
      section("x-takeaways", "Takeaways", 0, 1, {Paragraph{words(500)}}),
      section("x", "Short id", 0, 1, {Paragraph{words(30)}}),
      section("X-a", "Capital", 0, 1, {List{{"e-mail 3.5 state-of-the-art", words(27)}}}),
      section("s1", "Quote only", 0, 1, {Quote{words(40), 1}}),
      section("s2", "Headings and figures", 0, 1,
              {Heading{3, words(50)}, Figure{"f1", words(50), words(50)}}),
  });
  // "x", "X-a" and the quote-only section count; 30 + 3 + 27 words.
  EXPECT_EQ(check_article_quality(a, 1500, ModelPlace::local).error(), gate_message(3, 60));
}

}  // namespace article_checks_test
}  // namespace quillory::text
