// The numbers of a text as a listener hears them: its digits (each of
// their readings) and its number words in the text's language, read with
// ICU's spellout rules (util/unicode_numbers.hpp), then the readings that
// combine them: a percentage ("fifty percent", "12,5 %") and a sum of
// money in two units ("three dollars and forty nine cents", "four euros
// fifty"). English text also goes through the English reader
// (text/english_numbers.hpp) for what ICU's rules do not read.
//
// Words are ICU's word segments; a run of number words is read only where
// a word begins a number and runs on over number words separated by
// nothing but white space or hyphens, so ICU's slow lenient parse sees
// only words that can be numbers. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/language.hpp"
#include "text/numbers.hpp"

namespace quillory::text {

// One number heard in a text.
struct HeardNumber {
  std::vector<std::string> values;  // its readings, the first the likeliest; never empty
  NumberKind kind = NumberKind::plain;
  std::size_t begin = 0;  // byte offsets in the text
  std::size_t end = 0;
  bool said_in_words = false;
};

// One word of the text, lower-cased, as ICU's word break iterator finds it
// (words holding a digit are left out: they are numbers).
struct HeardWord {
  std::string lower;
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct HeardText {
  std::string_view text;
  std::vector<HeardWord> words;
  std::vector<HeardNumber> numbers;  // in order of their start

  // Whether only white space and hyphens lie between the two offsets.
  bool joined(std::size_t from, std::size_t to) const;
  // The number that ends just before `offset` (joined), if any.
  const HeardNumber* number_before(std::size_t offset) const;
  // The index of the first word that begins at or after `offset`
  // (words.size() when none does).
  std::size_t first_word_from(std::size_t offset) const;
};

// Whether a percent sign or the language's words for a percentage follow
// byte `end` of the text, after white space: "50%", "50 %", "50 percent",
// "50 por ciento".
bool percent_follows(std::string_view text, std::size_t end, const Language& language);

// Whether a currency sign stands right before byte `begin` or after byte
// `end`, or a currency's name, symbol or code follows `end` (white space
// between allowed): "$3.49", "3,49 €", "12 500 Kč", "5 dollars".
bool currency_beside(std::string_view text, std::size_t begin, std::size_t end,
                     const Language& language);

// The words and numbers of the text in `language`, kinds set for
// percentages.
HeardText hear_numbers(std::string_view text, const Language& language);

// Every value the text's numbers may mean: each reading of each number,
// the hundredth of each percentage, the amounts in two units, and the
// English reader's values for English text. Repeats are possible.
std::vector<std::string> heard_values(std::string_view text, const Language& language);

}  // namespace quillory::text
