/*
 * Adds readings of spoken English numbers that come from several words or numbers together: years
 * said in two halves, and halves and quarters. It works on numbers already found in the heard
 * text, first pairing neighbours into years, then looking at the words for fractions. Both passes
 * append to one list, so years come before fractions and equal values may repeat.
 */
#include "text/english_numbers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "util/decimal_text.hpp"

namespace quillory::text {
namespace {

constexpr std::array<std::string_view, 4> kScales = {"hundred", "thousand", "million", "billion"};
// Keeps the product with the hundredths far inside 64 bits: at most 50 times this count.
constexpr std::uint64_t kLargestCount = 1'000'000'000;  // of halves or quarters

struct Fraction {
  std::string_view word;
  unsigned cents;  // its value in hundredths
};
constexpr std::array<Fraction, 4> kFractions = {
    {{"half", 50}, {"halves", 50}, {"quarter", 25}, {"quarters", 25}}};

// Reads the first value unchecked, so a plain number must carry at least one.
std::optional<std::uint64_t> whole_said(const HeardNumber& n) {
  if (n.kind != NumberKind::plain) return std::nullopt;
  return util::whole_value(n.values.front());
}

// The value of `count` times `cents` hundredths.
std::string hundredths(std::uint64_t count, unsigned cents) {
  // Integer arithmetic keeps the result exact: 3 quarters are 75 hundredths, so 0 and 75; 5 halves
  // are 250, so 2 and 50.
  const std::uint64_t total = count * cents;
  return util::with_cents(std::to_string(total / 100), static_cast<unsigned>(total % 100));
}

// Whether an "oh" stands between the two offsets ("twenty oh five").
bool oh_between(const HeardText& heard, std::size_t from, std::size_t to) {
  const std::size_t at = heard.first_word_from(from);
  if (at >= heard.words.size()) return false;
  const HeardWord& oh = heard.words[at];
  // The "oh" must join up with the text on both sides, not merely lie between the offsets.
  return oh.end <= to && oh.lower == "oh" && heard.joined(from, oh.begin) &&
         heard.joined(oh.end, to);
}

// A year said in two pairs, for each two numbers said one after the
// other: "twenty sixty five", and "twenty oh five" (ICU says 2005 "two
// thousand five").
void add_years(const HeardText& heard, std::vector<std::string>& out) {
  // Pairs overlap: a number can end one year and begin the next.
  for (std::size_t i = 0; i + 1 < heard.numbers.size(); ++i) {
    const HeardNumber& head = heard.numbers[i];
    const HeardNumber& tail = heard.numbers[i + 1];
    if (!head.said_in_words || !tail.said_in_words) continue;
    const auto h = whole_said(head);
    const auto t = whole_said(tail);
    // With the tail limits below, this confines years to 1001 through 2999.
    if (!h || !t || *h < 10 || *h > 29) continue;
    // 20 and 65 give 20 * 100 + 65 = 2065; a tail under 10 needs the "oh", as in 20, 5 for 2005.
    const bool pair = *t >= 10 && *t <= 99 && heard.joined(head.end, tail.begin);
    const bool after_oh = *t >= 1 && *t <= 9 && oh_between(heard, head.end, tail.begin);
    if (pair || after_oh) out.push_back(std::to_string(*h * 100 + *t));
  }
}

// Appends exactly one value per fraction word, taking the first reading that fits.
void add_fraction(const HeardText& heard, std::size_t at, unsigned cents,
                  std::vector<std::string>& out) {
  const std::vector<HeardWord>& w = heard.words;
  // "two and a half": the whole number before "and" is kept and the fraction added, giving 2.5.
  if (at >= 2 && w[at - 1].lower == "a" && w[at - 2].lower == "and") {
    if (const HeardNumber* n = heard.number_before(w[at - 2].begin)) {
      if (auto whole = whole_said(*n)) {
        out.push_back(util::with_cents(std::to_string(*whole), cents));
        return;
      }
    }
  }
  // Here the number multiplies the fraction, as in "three quarters".
  if (const HeardNumber* n = heard.number_before(w[at].begin)) {
    if (auto count = whole_said(*n); count && *count <= kLargestCount) {
      out.push_back(hundredths(*count, cents));
      return;
    }
  }
  // No usable count, so the word stands for a single half or quarter.
  out.push_back(hundredths(1, cents));
}

}  // namespace

bool says_one_before_scale(std::span<const HeardWord> words, std::size_t at) {
  // The bounds test comes first because it guards both lookups; "a" as the last word gives false.
  return at + 1 < words.size() && words[at].lower == "a" &&
         std::ranges::find(kScales, words[at + 1].lower) != kScales.end();
}

std::vector<std::string> english_values(const HeardText& heard) {
  std::vector<std::string> out;
  add_years(heard, out);
  for (std::size_t i = 0; i < heard.words.size(); ++i) {
    const auto fraction = std::ranges::find(kFractions, heard.words[i].lower, &Fraction::word);
    if (fraction != kFractions.end()) add_fraction(heard, i, fraction->cents, out);
  }
  return out;
}

}  // namespace quillory::text
