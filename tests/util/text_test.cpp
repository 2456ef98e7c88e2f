/*
 * Checks helpers that cut, count, clean and compare UTF-8 text. Words are split at Unicode white
 * space, and runs in scripts written without spaces are split further into dictionary words;
 * counting, listing and taking words all follow this. Limits are given in characters or words, not
 * bytes.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util {
namespace {

TEST(TakeAndLastChars, CountCharactersAndNeverSplitOne) {
  struct Case {
    std::string_view in;
    std::size_t n;
    std::string_view first, last;
  };
  // One character may be several bytes: "a😀b" with n = 2 keeps five bytes at the front, one for
  // the letter and four for the emoji. An n beyond the end returns the whole text.
  for (const auto& c : std::to_array<Case>({
           {"héllo", 2, "hé", "lo"},
           {"héllo", 10, "héllo", "héllo"},
           {"héllo", 0, "", ""},
           {"abcdef", 3, "abc", "def"},
           {"ab", 300, "ab", "ab"},
           {"日本語テキスト", 3, "日本語", "キスト"},
           {"a😀b", 2, "a😀", "😀b"},
           {"", 5, "", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(take_chars(c.in, c.n), c.first);
    EXPECT_EQ(last_chars(c.in, c.n), c.last);
  }
}

// count_words also takes a list of items that have a text member; this is a minimal one.
struct Segment {
  std::string text;
};

TEST(CountWords, SplitsOnUnicodeWhiteSpaceAndScriptsWithoutSpacesIntoTheirWords) {
  struct Case {
    std::string_view in;
    std::uint64_t words;
  };
  // A mark standing alone counts, so "e-mail 3.5 -" has 3 words, but marks next to a word add
  // nothing: "「これ」" is 1. The mixed case gives Quillory, は, 速い, Export and it.
  for (const auto& c : std::to_array<Case>({
           {"  two  words ", 2},
           {"", 0},
           {"\u00A0", 0},
           {"\u3000", 0},
           {"a\u00A0b  c", 3},
           {"zero\u200Bwidth", 1},  // U+200B is not White_Space
           {"e-mail 3.5 -", 3},
           {"line\nbreak\u2028sep", 3},
           // Chinese, Japanese and Thai count the words the dictionaries find.
           {"これはペンです。", 4},
           {"导出很快。", 2},
           {"โปรแกรมนี้เร็วมาก", 4},
           {"Quillory は速い。 Export it", 5},
           {"「これ」", 1},
           // Korean, Arabic, Hindi and Greek are written with spaces.
           {"이 앱은 빠릅니다", 3},
           {"هذا التطبيق سريع", 3},
           {"यह ऐप तेज़ है", 4},
           {"Η εφαρμογή είναι γρήγορη", 4},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(count_words(c.in), c.words);
  }
}

TEST(TextWords, WhiteSpacePiecesAndTheWordsOfScriptsWithoutSpaces) {
  using Views = std::vector<std::string_view>;
  EXPECT_EQ(text_words("これは、ペンです。 Acme Studioは便利"),
            (Views{"これ", "は、", "ペン", "です。", "Acme", "Studio", "は", "便利"}));
  // A closing mark stays with the word before it and an opening one with the word after, so this
  // is a single piece.
  EXPECT_EQ(text_words("「速い」"), Views{"「速い」"});
  // Space-separated text keeps its white-space words.
  EXPECT_EQ(text_words(" e-mail, don't  3.5 — ok "), (Views{"e-mail,", "don't", "3.5", "—", "ok"}));
}

TEST(CountWords, OverSegmentsAndTextLists) {
  std::vector<Segment> segments{{" two words "}, {""}, {"one"}};
  EXPECT_EQ(count_words(segments), 3u);
  EXPECT_EQ(count_words(std::vector<Segment>{}), 0u);
  // Segments are counted apart even with no space between them.
  EXPECT_EQ(count_words(std::vector<Segment>{{"end"}, {"start"}}), 2u);

  std::vector<std::string> texts{"a b", "\u00A0", "c"};
  EXPECT_EQ(count_words(texts, 0), 3u);
  // The second argument is a count to start from: 10 plus 2, 0 and 1 gives 13. An empty list
  // returns it unchanged.
  EXPECT_EQ(count_words(texts, 10), 13u);
  EXPECT_EQ(count_words(std::vector<std::string_view>{}, 4), 4u);
}

TEST(TakeWords, KeepsTheFirstWordsOfEveryScript) {
  struct Case {
    std::string_view in;
    std::size_t n;
    std::string_view out;
  };
  // Kept words are joined as they stood: one space where the input had white space, nothing
  // between これ and は. A full stop goes with its word, so n = 4 ends in 。 and n = 5 adds a space
  // and 次に.
  for (const auto& c : std::to_array<Case>({
           {" a  b\tc ", 2, "a b"},
           {"a b c", 9, "a b c"},
           {"a b", 0, ""},
           {"これはペンです。", 2, "これは"},
           {"これはペンです。 次に進む", 4, "これはペンです。"},
           {"これはペンです。 次に進む", 5, "これはペンです。 次に"},
           {"โปรแกรมนี้เร็วมาก", 3, "โปรแกรมนี้เร็ว"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(take_words(c.in, c.n), c.out);
  }
}

TEST(CollapseWhiteSpace, OneSpaceBetweenWordsNoneAtTheEnds) {
  EXPECT_EQ(collapse_white_space("\u00A0 a\t\r\nb\u3000\u3000c "), "a b c");
  EXPECT_EQ(collapse_white_space(" \n "), "");
}

TEST(Iequals, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_TRUE(iequals("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(iequals("", ""));
  EXPECT_FALSE(iequals("localhost", "localhost."));
  EXPECT_FALSE(iequals("\u00C9t\u00E9", "\u00E9t\u00E9"));  // only ASCII folds
  // The two differ only in bit 0x20, the bit that also separates 'a' from 'A', so folding has to
  // check the letter range first.
  EXPECT_FALSE(iequals("[", "{"));                          // 0x5B is not 'Z' + 1 folded
}

TEST(CleanTextList, TrimsAndDropsEmptyItems) {
  using List = std::vector<std::string>;
  struct Case {
    List in, out;
  };
  for (const auto& c : std::to_array<Case>({
           {{}, {}},
           {{"", "  ", "\t\n"}, {}},
           {{"\u00A0\u00A0"}, {}},
           {{" seo ", "seo"}, {"seo", "seo"}},
           {{" two words\u3000", "B"}, {"two words", "B"}},
       })) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    // Kept to show that the caller's list is not changed.
    const List before = c.in;
    EXPECT_EQ(trimmed_nonempty_texts(c.in), c.out);
    EXPECT_EQ(c.in, before);
  }
}

}  // namespace
}  // namespace quillory::util
