/*
 * Checks the rules for an article's framing: title, summary, intro, conclusion, FAQ and SEO
 * fields. The FramingFindings tests start from clean_framing(), an article that gives no finding,
 * change a few fields and compare the returned messages as a whole list, so an extra message or a
 * different order fails as well. The messages are spelled out here in full, which ties these tests
 * to the exact wording of the rules. Two smaller groups check the test for a general opening
 * remark in the intro and the flattening of sections into plain text.
 */
#include "text/framing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {
namespace framing_test {

using Texts = std::vector<std::string>;

// Joins n words with spaces and puts the full stop on the last one, so the count stays n: words(3)
// gives "Teams plan plan.". For n = 0 the result is ".", not an empty string, so a test that needs
// an empty text has to pass "" itself.
std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "Teams" : " plan";
  return out + ".";
}

// A framing that passes every rule.
writing::Article clean_framing() {
  // The 60 and 40 words below are the smallest counts that pass; 59 and 39 are reported. Text
  // added to these fields in a test keeps them long enough, while replacing them can bring in a
  // length finding. The FAQ needs its three entries because a test writes to faq[2].
  writing::Article a;
  a.title = "Acme Studio for small teams";
  a.summary = "Acme Studio keeps a small team's edits in one place.";
  a.intro = words(60);
  a.conclusion = words(40);
  a.seo.meta_title = "Acme Studio for small teams";
  a.seo.meta_description = "How small teams edit together.";
  a.faq = {{"Is it free?", "No."}, {"Does it sync?", "Yes."}, {"Is it fast?", "Yes, it is."}};
  return a;
}

// Turns the SEO check on and, by default, forbids the first person, the strictest setting. Tests
// that need CheckSeo::no call framing_findings directly.
Texts findings(const writing::Article& a, std::string_view keyword = "",
               FirstPerson person = FirstPerson::not_allowed) {
  return framing_findings(a, keyword, CheckSeo::yes, person);
}

// The tests compare whole strings, so a change to the wording of a rule has to be made in these
// constants too.
const std::string kFirstPerson =
    "the summary, intro, conclusion or FAQ is written in the first person (I, my, we): write in "
    "the third person";
const std::string kLowerTitle =
    "the title or metaTitle starts with a lower-case letter: start with a capital and write "
    "acronyms such as CRM in capitals";
const std::string kMetaTalk =
    "the summary, intro, conclusion or FAQ talks about the article or its sources (\"in this "
    "article\", \"this section shows\", \"the transcript\")";
const std::string kOpening =
    "the intro opens with a general remark about why the topic matters (\"... is crucial\"): open "
    "with a concrete fact from the article or the reader's problem";
const std::string kKeywordInConclusion =
    "the conclusion repeats the focus keyword: it belongs in the title, the metaTitle and once in "
    "the intro";

// n is the number of words found. The advice asks for 100 to 150 words, but the finding starts
// only below 60, so an intro of 60 words passes without reaching the range named here.
std::string short_intro(std::size_t n) {
  return "the intro is only " + std::to_string(n) +
         " words: write one paragraph of 100 to 150 words that says who the article is for and "
         "what they will learn";
}
// As with the intro, the limit is lower than the advice: 39 words are reported, 40 pass, and the
// text asks for 80 to 120.
std::string short_conclusion(std::size_t n) {
  return "the conclusion is only " + std::to_string(n) +
         " words: write one paragraph of 80 to 120 words with a takeaway and a soft next step";
}

TEST(FramingFindings, CleanFramingGivesNone) {
  EXPECT_EQ(findings(clean_framing()), Texts{});
  EXPECT_EQ(findings(clean_framing(), "?!"), Texts{});  // no letter or digit: SEO silent
}

TEST(FramingFindings, WordAndLengthBoundaries) {
  struct Case {
    std::string_view name;
    std::size_t intro, conclusion, title_chars;
    Texts out;
  };
  // Each limit is tried on both sides. The title has some slack: 65 characters pass although the
  // message for 66 says "at most 60". The empty row shows that missing texts are reported with a
  // count of 0.
  for (const auto& c : std::to_array<Case>({
           {"at the limits", 60, 40, 65, {}},
           {"intro 59", 59, 40, 65, {short_intro(59)}},
           {"conclusion 39", 60, 39, 65, {short_conclusion(39)}},
           {"title 66", 60, 40, 66, {"the title is 66 characters: at most 60"}},
           {"empty", 0, 0, 65, {short_intro(0), short_conclusion(0)}},
       })) {
    SCOPED_TRACE(c.name);
    writing::Article a = clean_framing();
    // words(0) would give a lone full stop, so the empty case is written out.
    a.intro = c.intro == 0 ? "" : words(c.intro);
    a.conclusion = c.conclusion == 0 ? "" : words(c.conclusion);
    // The capital T keeps the lower-case rule silent. It is also the first character, so the loop
    // starts at 1: for 66 it adds 65 two-byte letters, 131 bytes in all. Even the passing title of
    // 65 characters has 129 bytes, so a limit on bytes would fail that row.
    a.title = "T";
    for (std::size_t i = 1; i < c.title_chars; ++i) a.title += "\u00E9";  // characters, not bytes
    EXPECT_EQ(findings(a), c.out);
  }
}

// These texts have no spaces between words, so splitting at spaces would count far too few. The
// number in each constant's name is the word count the messages must report.
TEST(FramingFindings, JapaneseAndChineseWordsAreCounted) {
  const std::string ja_51 =
      "このエディタは書き出しがとても速く、大きなファイルでも数秒で終わります。書き出しの画面には"
      "形式と画質の設定が並んでいて、迷うことはありません。チームで使う場合も、共有フォルダにその"
      "まま保存できるので便利です。";
  const std::string ja_37 =
      "料金は月額制で、個人向けとチーム向けの二つの計画があります。どちらの計画でも書き出しの回数"
      "に上限はなく、無料の試用期間も用意されています。";
  const std::string zh_46 =
      "这个编辑器导出文件的速度非常快，即使是很大的文件也只需要几秒钟。导出界面上列出了格式和画质"
      "的设置，用起来一点也不困惑。团队使用时，还可以直接保存到共享文件夹，非常方便。";
  const std::string zh_31 =
      "价格按月计算，分为个人和团队两种方案。两种方案都不限制导出次数，而且都提供免费试用期，试用"
      "结束后也可以随时取消订阅。";
  struct Case {
    std::string intro, conclusion;
    Texts out;
  };
  // The same text can pass in one place and fail in another: ja_51 is long enough for a conclusion
  // (40) but not for an intro (60). Joined with ja_37 it passes as an intro.
  for (const auto& c : std::to_array<Case>({
           {ja_51 + ja_37, ja_51, {}},
           {ja_51, ja_37, {short_intro(51), short_conclusion(37)}},
           {zh_46 + zh_31, zh_46, {}},
           {zh_46, zh_31, {short_intro(46), short_conclusion(31)}},
       })) {
    SCOPED_TRACE(c.intro);
    writing::Article a = clean_framing();
    a.intro = c.intro;
    a.conclusion = c.conclusion;
    EXPECT_EQ(findings(a), c.out);
  }
}

TEST(FramingFindings, FirstPersonAnywhereInTheFraming) {
  writing::Article a = clean_framing();
  a.faq[2].answer = "Yes, we tested it.";
  EXPECT_EQ(findings(a), Texts{kFirstPerson});
  // The article is the one that was just reported; only the permission differs.
  EXPECT_EQ(findings(a, "", FirstPerson::allowed), Texts{});
  // In Swedish "I" is a preposition.
  a.language = "sv";
  a.faq[2].answer = "I menyn finns exporten.";
  EXPECT_EQ(findings(a), Texts{});
}

TEST(FramingFindings, LowerCaseTitleOrMetaTitle) {
  struct Case {
    std::string_view title, meta_title;
    bool fires;
  };
  // Leading spaces and an opening quote mark are skipped to find the first letter. A digit at the
  // start counts as neither case, and an empty meta title raises nothing.
  for (const auto& c : std::to_array<Case>({
           {"iPhone tips for beginners", "Tips", true},
           {"  iPhone tips", "Tips", true},
           {"3 tips", "tips for teams", true},  // a digit: the meta title decides
           {"\"Quoted\" tips", "Tips", false},
           {"3 tips", "", false},
       })) {
    SCOPED_TRACE(c.title);
    writing::Article a = clean_framing();
    a.title = c.title;
    a.seo.meta_title = c.meta_title;
    EXPECT_EQ(findings(a), c.fires ? Texts{kLowerTitle} : Texts{});
  }
}

TEST(FramingFindings, MetaTalkTestEntriesOpeningAndKeyword) {
  writing::Article a = clean_framing();
  // The meta description is searched for this kind of talk too, besides the fields the message
  // lists.
  a.seo.meta_description = "In this article you will learn how teams edit.";
  EXPECT_EQ(findings(a), Texts{kMetaTalk});

  a = clean_framing();
  a.summary = "Type Lorem ipsum first.";
  // Words from the summary and the intro end up in one message, in lower case and in alphabetical
  // order rather than in the order they occur. The 60 filler words keep the intro from being
  // reported as short.
  a.intro = "Then asdf. " + words(60);
  EXPECT_EQ(findings(a),
            Texts{"the framing mentions test entries the presenter typed (asdf, ipsum, lorem): "
                  "remove them"});

  a = clean_framing();
  a.intro = "Good planning is crucial for small teams. " + words(60);
  EXPECT_EQ(findings(a), Texts{kOpening});

  a = clean_framing();
  // "acme-studio" has to match the keyword "Acme Studio", so letter case and the hyphen make no
  // difference.
  a.conclusion = words(40) + " Try acme-studio.";
  // CheckSeo::no silences the SEO problems only; the keyword in the conclusion is still reported.
  EXPECT_EQ(framing_findings(a, "Acme Studio", CheckSeo::no, FirstPerson::not_allowed),
            Texts{kKeywordInConclusion});
}

TEST(FramingFindings, SeoProblemsComeFirstInRuleOrder) {
  writing::Article a = clean_framing();
  a.title = "acme";
  a.intro = "I think editing is key to teams.";
  a.conclusion = "Editing.";
  const Texts out = findings(a, "editing");
  // Three SEO problems and six framing findings. This is an ASSERT because begin() + 3 below would
  // run past the end of a shorter list.
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[0], "the title does not contain the focus keyword \"editing\"");
  // The extra parentheses keep the preprocessor from taking the commas inside the braces as macro
  // arguments.
  EXPECT_EQ((Texts(out.begin() + 3, out.end())),
            (Texts{kFirstPerson, kLowerTitle, short_intro(7), short_conclusion(1), kOpening,
                   kKeywordInConclusion}));
  // Of the nine findings, the three SEO problems and the first-person one drop out, which leaves
  // five.
  EXPECT_EQ(framing_findings(a, "editing", CheckSeo::no, FirstPerson::allowed).size(), 5u);
}

TEST(IntroOpensWithImportance, PairsAmongTheFirstFourteenWords) {
  struct Case {
    std::string_view text;
    bool opens;
  };
  // In the row that ends "twelve is key now.", "is" and "key" are words 13 and 14, the last pair
  // that fits. Words keep their punctuation, so "crucial." does not match, and "today's" matches
  // only with the straight apostrophe.
  for (const auto& c : std::to_array<Case>({
           {"Good sleep is crucial for recovery.", true},
           {"Good sleep is crucial.", false},  // the word reads "crucial."
           {"When it comes to budgeting, most teams guess.", true},
           {"Budgets remain essential for small teams", true},
           {"In today's market teams move fast.", true},
           {"In today\u2019s market teams move fast.", false},
           {"In the world of video, speed wins.", true},
           {"One two three four five six seven eight nine ten eleven twelve thirteen fourteen is "
            "key.",
            false},
           {"One two three four five six seven eight nine ten eleven twelve is key now.", true},
           {"Teams move fast. Speed is key here.", false},  // only the first sentence
           {"", false},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(intro_opens_with_importance(c.text), c.opens);
  }
}

TEST(ArticleBodyText, SectionsWithFlattenedTexts) {
  writing::Article a;
  EXPECT_EQ(article_body_text(a), "");
  writing::ArticleSection setup;
  setup.heading = "Setup";
  setup.blocks = {writing::Paragraph{"Install it."}, writing::Figure{"f1", "Install it.", "alt"}};
  writing::ArticleSection use;
  use.heading = "Use";
  use.blocks = {writing::List{{"Open it", "Save it"}}, writing::Heading{3, "More"},
                writing::Quote{"It works.", 5}};
  a.sections = {setup, use};
  // Sections are parted by a blank line and blocks by a line break, with no line break at the end.
  // List items get a line each, and a sub-heading loses its level. The figure adds no line here:
  // its caption equals the paragraph before it, and the alt text does not appear.
  EXPECT_EQ(article_body_text(a),
            "## Setup\nInstall it.\n\n## Use\nOpen it\nSave it\nMore\nIt works.");
}

}  // namespace framing_test
}  // namespace quillory::text
