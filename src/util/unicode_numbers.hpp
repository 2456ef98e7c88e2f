// ICU's knowledge of how a language writes and says numbers: the value of
// a digit of any script, the locale's digit grouping and decimal mark
// (ICU's number parsing), its number words (the spellout rules of ICU's
// rule-based number format), its ordinals in digits, and
// its words for a percentage and for currencies.
//
// A locale is a language code ("en", "pl"; "" is ICU's root). Values are
// canonical decimals (util/decimal_text.hpp). Words are compared folded:
// marks, soft hyphens and other format characters removed, then
// lower-cased in the root locale, so "Pięć" and "piec", "إثنا" and "اثنا"
// fold alike. Each thread makes one set of ICU objects per locale on first
// use and keeps it: learning a language's number words formats some
// thousands of numbers (measured in bench/text_passes_bench.cpp). Any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util::unicode {

// 0 to 9 for a decimal digit of any script (general category Nd: "7",
// "٧", "۷", "७", "７"); -1 for any other character.
int digit_value(char32_t c);

// Whether the character is a percent sign: "%", the Arabic "٪", the
// full-width "％" or the small "﹪".
bool is_percent_sign(char32_t c);

// Whether the character is a currency sign (general category Sc: "$",
// "€", "£", "₫").
bool is_currency_sign(char32_t c);

// Whether the locale groups the digits of large numbers with a space
// ("12 500" in French, Polish or Czech; "12,500" in English).
bool groups_digits_with_spaces(std::string_view locale);

// The value of a run of digits and separators ("12.500", "12 500",
// "3,49", "١٢٫٥") as the locale writes numbers: ICU's strict parsing with
// the locale's grouping separator and decimal mark, grouping sizes
// checked. None unless it reads the whole run ("3.49" in German).
std::optional<std::string> locale_number_value(std::string_view run, std::string_view locale);

// How the locale's rules say a number: as an amount, as an ordinal
// ("twenty-first"), or as a year ("nineteen ninety-nine").
enum class SpokenKind { cardinal, ordinal, year };

struct SpokenNumber {
  std::string value;      // canonical decimal
  std::size_t words = 0;  // how many of the words it takes, at least 1
  SpokenKind kind = SpokenKind::cardinal;
  bool operator==(const SpokenNumber&) const = default;
};

// The number said by the first words (at most 16 are read): the most
// leading words that ICU's parse of the locale's spellout rules reads
// whole and that one of those rules says back the same (folded, white
// space and hyphens aside). So "five ten" is 5 (ICU alone reads 510).
// Words the rules write are parsed strictly as the rules write them, any
// other (a compound: "zweitausenddreihundertzwölf") with ICU's lenient
// parse; a number learnt from the rules' own spellings needs no parse.
// None when the first word begins no number, or the locale has no
// spellout rules.
std::optional<SpokenNumber> read_spoken_number(std::span<const std::string> words,
                                               std::string_view locale);

// Whether the word is one of those the locale's spellout rules write
// numbers with ("forty", "and", "point"; in a language whose rules write
// compounds, also a word made of their pieces: "zweitausendfünfhundert"),
// and whether such a word also begins some number ("forty", not "and").
bool is_number_word(std::string_view word, std::string_view locale);
bool starts_number(std::string_view word, std::string_view locale);

// Whether the word is a word, symbol or ISO code of a currency's names in
// the locale ("dollars", "euros", "korun", "Kč", "zł", "CHF").
bool is_currency_word(std::string_view word, std::string_view locale);

// The phrases the locale writes after a percentage in full, each as its
// folded words: {"percent"}, {"por", "ciento"}, {"prozent"}; none where
// the full form is the sign.
const std::vector<std::vector<std::string>>& percent_phrases(std::string_view locale);

// The ordinal of the number in digits by the locale's ordinal rules:
// "21st" in English, "21." in German, "21e" in French; "" when the locale
// has none.
std::string ordinal_in_digits(std::uint64_t value, std::string_view locale);

// The word folded as the functions above compare words.
std::string fold_word(std::string_view word);

}  // namespace quillory::util::unicode
