/*
 * Feeds fixed strings and code points to the Unicode helpers and compares the results with literal
 * expectations. The tests share no state and can run in any order; the table-driven ones trace
 * their input first, so a failing row can be told from its neighbours. Two treatments of
 * ill-formed UTF-8 run through them: decoding, case mapping and normalization put U+FFFD in its
 * place, while trimming hands back the original bytes.
 */
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util::unicode {
namespace {

TEST(Unicode, DecodesWellFormedText) {
  // 1, 2, 3 and 4 byte characters.
  EXPECT_EQ(decode("aé€😀"), U"aé€😀");
  EXPECT_EQ(encode(U"aé€😀"), "aé€😀");
  // Characters are counted, not bytes: the string takes 1 + 2 + 3 + 4 = 10 bytes but holds 4
  // characters.
  EXPECT_EQ(char_count("aé€😀"), 4u);
  EXPECT_EQ(char_count(""), 0u);
  std::vector<std::size_t> offsets;
  // Offsets are byte positions of each character's first byte: "a" at 0, the two-byte "é" at 1,
  // and so "€" at 3.
  for (Scalar c : scalars("aé€")) offsets.push_back(c.offset);
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3}));
}

// A cut-off but so far valid sequence counts as one error, while a byte that can't continue the
// sequence starts a new one. E2 82 before "x" is a valid beginning, so it gives one U+FFFD and "x"
// survives. ED can't be followed by A0, so ED, A0 and 80 are three separate errors.
TEST(Unicode, IllFormedBytesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    // Built from a plain literal, the view ends at the first zero byte, so a row with an embedded
    // NUL would need an explicit length.
    std::string_view bytes;
    std::u32string chars;
  };
  // Some literals are cut in two because a hex escape takes in all the hex digits after it:
  // "\x80b" would be read as one escape, not as the byte 80 followed by "b".
  for (const auto& c : std::to_array<Case>({
           {"a\x80"
            "b",
            U"a\uFFFD"
            "b"},                // lone continuation byte
           {"\xC3", U"\uFFFD"},  // cut at the end
           {"\xE2\x82"
            "x",
            U"\uFFFDx"},                                       // truncated three-byte form
           {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong form
           {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
           {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
           {"\xF0\x9F\x98", U"\uFFFD"},                        // truncated four-byte form
           {"\xFF", U"\uFFFD"},
       })) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(decode(c.bytes), c.chars);
    // Counting has to agree with decoding on bad input too, each replacement counting as one
    // character.
    EXPECT_EQ(char_count(c.bytes), c.chars.size());
    EXPECT_EQ(replace_ill_formed(c.bytes), encode(c.chars));
  }
  // A U+FFFD that is really in the text is well-formed and passes through unchanged.
  EXPECT_EQ(replace_ill_formed("a\uFFFD\u00E9"), "a\uFFFD\u00E9");
  // Case mapping and trimming take ill-formed input too.
  EXPECT_EQ(to_upper("a\xFF"), "A\uFFFD");
  // Trimming only moves the ends, so the stray byte comes back as it was, whereas the upper-casing
  // above has to write new text and replaces it.
  EXPECT_EQ(trim(" \xFF "), "\xFF");
  EXPECT_EQ(encode(std::u32string(1, char32_t{0xD800})), "\uFFFD");
}

TEST(Unicode, CharacterClasses) {
  struct Case {
    char32_t c;
    // There is no column for alphanumeric: the loop derives it as alpha or numeric, so a new row
    // can't contradict itself there.
    bool space, alpha, numeric, upper, lower;
  };
  // The classes overlap and don't cover everything. The Roman numeral is alphabetic, numeric and
  // uppercase at once, the Han character is alphabetic with no case, and the hyphen and apostrophe
  // belong to none.
  for (const auto& c : std::to_array<Case>({
           {U'a', false, true, false, false, true},
           {U'Z', false, true, false, true, false},
           {U'7', false, false, true, false, false},
           {U'²', false, false, true, false, false},  // No
           {U'½', false, false, true, false, false},  // No
           {U'Ⅻ', false, true, true, true, false},    // Nl, and Alphabetic
           {U'٣', false, false, true, false, false},  // Arabic-Indic digit, Nd
           {U'é', false, true, false, false, true},
           {U'ß', false, true, false, false, true},
           {U'字', false, true, false, false, false},
           {U'ª', false, true, false, false, true},  // Lowercase though not Ll
           {U' ', true, false, false, false, false},
           {U'\t', true, false, false, false, false},
           {U'\u0085', true, false, false, false, false},
           {U'\u00A0', true, false, false, false, false},
           {U'\u1680', true, false, false, false, false},
           {U'\u2009', true, false, false, false, false},
           {U'\u2028', true, false, false, false, false},
           {U'\u202F', true, false, false, false, false},
           {U'\u3000', true, false, false, false, false},
           {U'\u200B', false, false, false, false, false},  // zero width space is no White_Space
           {U'\uFEFF', false, false, false, false, false},
           {U'-', false, false, false, false, false},
           {U'\'', false, false, false, false, false},
       })) {
    // Traced as a number, since C++20 streams refuse to print a char32_t.
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.space);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.c), c.alpha || c.numeric);
    EXPECT_EQ(is_uppercase(c.c), c.upper);
    EXPECT_EQ(is_lowercase(c.c), c.lower);
  }
}

// Full mapping may change the number of characters: six in "Straße" become seven in "STRASSE". It
// may also depend on context, as with the sigma that ends a word, so whole strings can't be
// replaced by a loop over single characters.
TEST(Unicode, FullCaseMappingInTheRootLocale) {
  struct Case {
    std::string_view in, lower, upper;
  };
  for (const auto& c : std::to_array<Case>({
           {"Straße", "straße", "STRASSE"},
           {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},              // final sigma
           {"İstanbul", "i̇stanbul", "İSTANBUL"},  // root, not Turkish: dot kept
           {"TITLE", "title", "TITLE"},           // no dotless i
           {"ﬁne", "ﬁne", "FINE"},                // ligature expands
           {"", "", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(to_lower(c.in), c.lower);
    EXPECT_EQ(to_upper(c.in), c.upper);
  }
  // The single-character functions return strings because one character can map to several.
  EXPECT_EQ(upper_char(U'ß'), U"SS");
  EXPECT_EQ(lower_char(U'Σ'), U"σ");  // no context: not final
  EXPECT_EQ(lower_char(U'É'), U"é");
  // A character without case maps to itself rather than to an empty string.
  EXPECT_EQ(upper_char(U'1'), U"1");
}

TEST(Unicode, TrimAndSplitUseWhiteSpaceProperty) {
  struct Case {
    // The last two columns name the side that is trimmed: "start" holds the text with its trailing
    // space still in place, "end" the text with its leading space.
    std::string_view in, both, start, end;
  };
  for (const auto& c : std::to_array<Case>({
           {"  a b \n", "a b", "a b \n", "  a b"},
           {"\u00A0x\u3000", "x", "x\u3000", "\u00A0x"},
           {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},
           {" \t\u2003 ", "", "", ""},
           {"\u2028\u0085a\r\n\r\n b\u2029", "a\r\n\r\n b", "a\r\n\r\n b\u2029",
            "\u2028\u0085a\r\n\r\n b"},
           {"", "", "", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.both);
    EXPECT_EQ(trim_start(c.in), c.start);
    EXPECT_EQ(trim_end(c.in), c.end);
  }
  using Pieces = std::vector<std::string_view>;
  // Runs of separators count as one, and those at either end add no empty piece: the double tab
  // yields nothing between "two" and "three".
  EXPECT_EQ(split_white_space("  one\u00A0two\t\tthree\u3000"), (Pieces{"one", "two", "three"}));
  EXPECT_EQ(split_white_space("a\u200Bb c"), (Pieces{"a\u200Bb", "c"}));
  EXPECT_EQ(split_white_space(" \n "), Pieces{});
}

TEST(Unicode, MarksAndScriptsWithoutSpaces) {
  EXPECT_TRUE(is_combining_mark(U'\u0301'));  // Mn
  EXPECT_TRUE(is_combining_mark(U'\u093E'));  // Mc
  EXPECT_FALSE(is_combining_mark(U'e'));
  // Han, Hiragana, Katakana, Thai, Lao, Khmer and Myanmar, one letter each.
  for (char32_t c : {U'字', U'か', U'カ', U'ก', U'ກ', U'ក', U'က'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(is_written_without_spaces(c));
  }
  // Korean is written with spaces, so Hangul is out. The ideographic full stop and the long-vowel
  // mark are out as well, although they appear in Japanese text.
  for (char32_t c : {U'a', U'é', U'한', U'。', U'ー', U'1'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(is_written_without_spaces(c));
  }
}

TEST(Unicode, QuestionMarksOfEveryScript) {
  for (char32_t c :
       {U'?', U'\uFF1F', U'\u061F', U'\u037E', U'\uFE56', U'\u2047', U'\u2049', U'\u203D'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_TRUE(is_question_mark(c));
  }
  // The semicolon looks just like the Greek question mark U+037E in the list above, yet only that
  // code point counts. The inverted mark that opens a Spanish question doesn't count either.
  for (char32_t c : {U'.', U';', U'\u00BF', U'!', U'\u3002'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    EXPECT_FALSE(is_question_mark(c));
  }
  EXPECT_TRUE(is_greek_letter(U'\u03C2'));  // final sigma
  EXPECT_TRUE(is_greek_letter(U'\u0391'));
  EXPECT_FALSE(is_greek_letter(U'a'));
  EXPECT_FALSE(is_greek_letter(U'\u037E'));  // a mark, not a letter
  EXPECT_TRUE(is_han_or_kana(U'字'));
  EXPECT_TRUE(is_han_or_kana(U'カ'));
  EXPECT_FALSE(is_han_or_kana(U'ก'));
  EXPECT_TRUE(is_hiragana(U'か'));
  // Narrower than is_han_or_kana, which accepts this same Katakana letter.
  EXPECT_FALSE(is_hiragana(U'カ'));
}

TEST(Unicode, NfcComposesCanonicalEquivalents) {
  EXPECT_EQ(to_nfc("Zoe\u0308"), "Zo\u00EB");
  EXPECT_EQ(to_nfc("Zo\u00EB"), "Zo\u00EB");
  EXPECT_EQ(to_nfc("\u1100\u1161"), "\uAC00");  // conjoining jamo become one syllable
  EXPECT_EQ(to_nfc("plain ascii"), "plain ascii");
  EXPECT_EQ(to_nfc(""), "");
  // The replacement character now stands between "e" and the accent, so the two can't compose to
  // "é".
  EXPECT_EQ(to_nfc("e\xFF\u0301"), "e\uFFFD\u0301");  // ill-formed bytes stay U+FFFD
}

TEST(Unicode, SegmentWordsWithTheDictionaries) {
  using Pieces = std::vector<std::string_view>;
  // Words come out in text order and the closing full stop is dropped, not returned as a piece of
  // its own.
  EXPECT_EQ(segment_words("これはペンです。"), (Pieces{"これ", "は", "ペン", "です"}));
  EXPECT_EQ(segment_words("导出很快。"), (Pieces{"导出", "很快"}));
  EXPECT_EQ(segment_words("โปรแกรมนี้เร็วมาก"), (Pieces{"โปรแกรม", "นี้", "เร็ว", "มาก"}));
  // An apostrophe or a decimal point inside a word doesn't split it, while the comma and the
  // spaces vanish.
  EXPECT_EQ(segment_words("It's 3.5, ok"), (Pieces{"It's", "3.5", "ok"}));
  // Views stay on the bytes: an emoji (two UTF-16 units) and ill-formed bytes before a word.
  EXPECT_EQ(segment_words("\U0001F680 \xFF\xFEword"), (Pieces{"word"}));
  EXPECT_EQ(segment_words(""), Pieces{});
  // Text with no word in it gives an empty list, the same as empty text.
  EXPECT_EQ(segment_words(" ,. "), Pieces{});
}

}  // namespace
}  // namespace quillory::util::unicode
