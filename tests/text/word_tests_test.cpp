/*
 * Pins down three small text checks with tables of inputs and expected answers. Two of them judge
 * a single word by its spelling; the third turns a writing block into plain text for a prompt, or
 * into no text at all. The rows do not depend on one another, so an edge case can be added at any
 * place in a table.
 */
#include "text/word_tests.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::text {
namespace word_tests_test {

TEST(IsProperTerm, OneCapitalThenSmallLettersOfSevenOrMore) {
  struct Case {
    std::string_view word;
    bool proper;
  };
  // Profile, with 7 characters, sits on the lower bound. A digit, a hyphen or a second capital is
  // enough to refuse a word that is otherwise long enough.
  for (const auto& c : std::to_array<Case>({
           {"Settings", true},
           {"Profile", true},
           {"\u00c9milien", true},  // accented capital, 7 characters in 8 bytes
           {"Setting2", false},
           {"SETTINGS", false},
           {"SetTings", false},
           {"Menu", false},
           {"Sign-ups", false},
           {"Caf\u00e9s", false},  // 6 characters, 7 bytes
           {"settings", false},
           {"", false},
       })) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_proper_term(c.word), c.proper);
  }
}

TEST(IsTestEntryWord, ExactLowerCaseWordsOnly) {
  struct Case {
    std::string_view word;
    bool entry;
  };
  for (const auto& c : std::to_array<Case>({
           {"qwerty", true},
           {"abc", true},
           {"abcd", true},
           {"asdf", true},
           {"lorem", true},
           {"ipsum", true},
           {"Qwerty", false},
           {"qwertyu", false},
           {"ab", false},
           {"abcde", false},
       })) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_test_entry_word(c.word), c.entry);
  }
}

TEST(BlockPromptText, EachKind) {
  struct Case {
    std::string_view name;
    writing::Block block;
    std::optional<std::string> text;
  };
  // An empty string and nullopt differ here: an empty paragraph or list still has a text, of
  // length 0, while a figure or quote has none. A heading gets one mark fewer than its level, so
  // level 4 gives three. List items are joined by line breaks, with none after the last.
  for (const auto& c : std::to_array<Case>({
           {"paragraph", writing::Paragraph{"Plain text."}, "Plain text."},
           {"empty paragraph", writing::Paragraph{""}, ""},
           {"heading level 4", writing::Heading{4, "Setup"}, "### Setup"},
           {"list", writing::List{{"a", "b"}}, "- a\n- b"},
           {"list without items", writing::List{}, ""},
           {"figure", writing::Figure{"f1", "Caption.", "Alt"}, std::nullopt},
           {"quote", writing::Quote{"Said.", 100}, std::nullopt},
       })) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(block_prompt_text(c.block), c.text);
  }
}

}  // namespace word_tests_test
}  // namespace quillory::text
