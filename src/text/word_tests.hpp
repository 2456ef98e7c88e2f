// Three small tests on words and blocks that the section passes share:
// whether an on-screen word looks like a name, whether a word is a typed
// test entry, and the plain prompt text of one block.
//
// Lengths count characters (Unicode scalar values). Upper and lower case
// are the Uppercase and Lowercase properties (ASCII letters included);
// digits and punctuation are neither. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "writing/article.hpp"

namespace quillory::text {

// True for a word of seven or more characters whose first character is
// upper-case and every later one lower-case ("Settings", "Émilien"; not
// "Setting2", "SETTINGS", "SetTings", "Sign-ups").
bool is_proper_term(std::string_view word);

// True exactly for "abc", "abcd", "asdf", "lorem", "ipsum" and "qwerty",
// compared byte for byte: the caller lower-cases first.
bool is_test_entry_word(std::string_view word);

// A paragraph's text; a heading as "### " and its text, whatever its level;
// a list as "- item" lines joined with "\n" ("" without items); nothing for
// figures and quotes.
std::optional<std::string> block_prompt_text(const writing::Block& block);

}  // namespace quillory::text
