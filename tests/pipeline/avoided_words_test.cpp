/*
 * Runs avoided_word_warnings on one article with avoided words planted in several parts and
 * compares the complete list, which fixes the wording, the order and the parts that must stay
 * silent. Two further calls cover an empty word list and a word the article doesn't hold.
 */
#include "pipeline/common/avoided_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::pipeline {
namespace {

using Texts = std::vector<std::string>;

writing::Article article_with_words() {
  writing::Article a;
  // Capitals here against "game-changer" in the list: the match ignores case.
  a.title = "A Game-Changer for notes";
  a.summary = "Plain words.";
  a.intro = "Nothing to see.";
  a.conclusion = "It is seamless, and truly a game changer.";  // the spaced form is another word
  a.seo.meta_title = "Notes app";
  a.seo.meta_description = "Seamless sync for everyone";
  // The first section has the word in a list item. The second has it in a caption and again in a
  // quote, yet gets a single warning.
  a.sections = {
      {.id = "s1",
       .heading = "Sync",
       .start_ms = 0,
       .end_ms = 1,
       .blocks = {writing::Paragraph{"It syncs."}, writing::List{{"fast", "seamless"}}},
       .warnings = {}},
      {.id = "s2",
       .heading = "Export",
       .start_ms = 1,
       .end_ms = 2,
       .blocks = {writing::Paragraph{"It exports files."},
                  writing::Figure{"f1", "A seamless export", "alt"},
                  writing::Quote{"It is seamless", 5}},
       .warnings = {}},
  };
  // The question mark right after the word must not hide it.
  a.faq = {{"Is it a game-changer?", "Yes."}};
  return a;
}

TEST(AvoidedWordWarnings, EachPartThatStillHoldsAWordIsNamedWithItsWords) {
  const Texts words = {"game-changer", "seamless"};
  // Summary, intro and search title hold neither word and so give no entry.
  EXPECT_EQ(avoided_word_warnings(article_with_words(), words),
            (Texts{"The title still uses words the brand voice avoids: game-changer. Rewrite it "
                   "before publishing.",
                   "The conclusion still uses words the brand voice avoids: seamless. Rewrite it "
                   "before publishing.",
                   "The search description still uses words the brand voice avoids: seamless. "
                   "Rewrite it before publishing.",
                   "The section \u201cSync\u201d still uses words the brand voice avoids: "
                   "seamless. Rewrite it before publishing.",
                   "The section \u201cExport\u201d still uses words the brand voice avoids: "
                   "seamless. Rewrite it before publishing.",
                   "The FAQ still uses words the brand voice avoids: game-changer. Rewrite it "
                   "before publishing."}));
  EXPECT_TRUE(avoided_word_warnings(article_with_words(), {}).empty());
  EXPECT_TRUE(avoided_word_warnings(article_with_words(), Texts{"cheap"}).empty());
}

}  // namespace
}  // namespace quillory::pipeline
