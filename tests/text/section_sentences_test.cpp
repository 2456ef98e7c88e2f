/*
 * Checks that the numbers given to a section's sentences and the numbers used to drop them mean
 * the same thing. One call lists the sentences in reading order, and the other removes them by
 * their place in that order, counted from 1. A change to which blocks count has to reach both, or
 * the wrong sentences go.
 */
#include "text/section_sentences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::text {
namespace section_sentences_test {

using Blocks = std::vector<Block>;

// A list item counts as one sentence even without an end mark. Headings, captions and quotes take
// no number, so "Last one." is number 6.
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
  // The numbers run One. 1, Two. 2, Three. 3, x 4, y 5, z 6, Six. 7. A heading needs a paragraph,
  // list or quote right after it in what is left: C stands before a figure, D before E, and F
  // before nothing. Dropping 1 to 3 takes A away too, as B then follows it.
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

TEST(FilterParagraphSentences, JapaneseSentencesStayUnspaced) {
  const Blocks blocks{Paragraph{"ファイルは100MBまでです。同期は一瞬でした。APIはありません。"}};
  // The two sentences left are joined with no space after the full-width mark, though the language
  // passed is English.
  EXPECT_EQ(filter_paragraph_sentences(blocks, {2}, Language::english()),
            (Blocks{Paragraph{"ファイルは100MBまでです。APIはありません。"}}));
}

}  // namespace section_sentences_test
}  // namespace quillory::text
