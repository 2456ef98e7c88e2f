/*
 * Turns a text into the numbers a listener would hear in it, and then into the values those
 * numbers may stand for. hear_numbers splits the text into words, reads digit runs and number
 * words separately, sorts both into one list by start and marks percentages last. heard_values
 * flattens that list and adds readings that need two neighbours. Offsets are bytes of the original
 * text, which HeardText only views, so the text must outlive it. The searches by offset are
 * binary, so words and numbers must be in order before they run.
 */
#include "text/spoken_numbers.hpp"

#include <algorithm>
#include <iterator>

#include "text/digit_runs.hpp"
#include "text/english_numbers.hpp"
#include "util/decimal_text.hpp"
#include "util/unicode.hpp"
#include "util/unicode_numbers.hpp"

namespace quillory::text {
namespace {

namespace uni = util::unicode;

constexpr std::size_t kLongestRun = 16;  // words read as one number at most
constexpr unsigned kCentsPerUnit = 100;

// The soft hyphen U+00AD counts too, so a hidden break point between two number words does not
// part them.
bool is_hyphen(char32_t c) {
  return c == U'-' || c == U'\u2010' || c == U'\u2011' || c == U'\u00AD';
}

bool has_digit(std::string_view word) {
  return std::ranges::any_of(uni::scalars(word),
                             [](uni::Scalar c) { return uni::digit_value(c.value) >= 0; });
}

// Byte offset of the first character at or after `at` that is not white space.
std::size_t skip_white_space(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const uni::Scalar c = uni::decode_at(text, at);
    if (!uni::is_white_space(c.value)) break;
    at += c.size;
  }
  return at;
}

// The word that starts at byte `at`: letters up to white space or a
// punctuation mark; its end is returned through `end`.
std::string_view word_at(std::string_view text, std::size_t at, std::size_t& end) {
  // White space or punctuation right at `at` gives an empty word and leaves `end` at `at`; callers
  // test for that before comparing.
  end = at;
  while (end < text.size()) {
    const uni::Scalar c = uni::decode_at(text, end);
    if (uni::is_white_space(c.value) || uni::is_punctuation(c.value)) break;
    end += c.size;
  }
  return text.substr(at, end - at);
}

std::vector<HeardWord> words_of(std::string_view text) {
  std::vector<HeardWord> words;
  for (std::string_view w : uni::segment_words(text)) {
    if (has_digit(w)) continue;
    // The pointer difference is an offset only because each segment is a view into `text`.
    const auto begin = static_cast<std::size_t>(w.data() - text.data());
    const std::string lowered = uni::to_lower(w);
    std::string lower;
    for (uni::Scalar c : uni::scalars(lowered)) {
      // Without its soft hyphens a word can match the number and currency words, while begin and
      // end still cover all its bytes in the text.
      if (c.value != U'\u00AD') uni::append_utf8(lower, c.value);
    }
    words.push_back({std::move(lower), begin, begin + w.size()});
  }
  return words;
}

// Ordinals and years keep their kind whatever their value; a cardinal leaves the switch and is
// told apart by whether its value is whole.
NumberKind kind_of(const uni::SpokenNumber& spoken) {
  switch (spoken.kind) {
    case uni::SpokenKind::ordinal: return NumberKind::ordinal;
    case uni::SpokenKind::year: return NumberKind::year;
    case uni::SpokenKind::cardinal: break;
  }
  return util::is_whole(spoken.value) ? NumberKind::plain : NumberKind::decimal;
}

// The number words that start at word `first` and end before word
// `last`, as ICU's rules read them.
std::optional<uni::SpokenNumber> spoken_at(const HeardText& heard, std::size_t first,
                                           std::size_t last, const Language& language) {
  // `first` must be a valid index, since words[first] is read without a check.
  const std::vector<HeardWord>& words = heard.words;
  const bool one_before_scale = language.is_english() && says_one_before_scale(words, first);
  if (!one_before_scale && !uni::starts_number(words[first].lower, language.code()))
    return std::nullopt;
  // In the English case "one" takes the place of the word at `first`. The run keeps one entry per
  // word of the text, so the word count of the result can be added to `first` to find the next
  // unread word.
  std::vector<std::string> run{one_before_scale ? std::string("one") : words[first].lower};
  for (std::size_t i = first + 1; i < last && run.size() < kLongestRun; ++i) {
    // Each gap is checked in the original text, so a comma between two number words ends the run
    // even when both could belong to one number.
    if (!heard.joined(words[i - 1].end, words[i].begin) ||
        !uni::is_number_word(words[i].lower, language.code()))
      break;
    run.push_back(words[i].lower);
  }
  return uni::read_spoken_number(run, language.code());
}

// The values of the numbers said within words [first, last), none of
// them a year said in pairs.
std::vector<std::string> numbers_within(const HeardText& heard, std::size_t first, std::size_t last,
                                        const Language& language) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < last;) {
    auto spoken = spoken_at(heard, i, last, language);
    // A year of several words is read again with its last word shut out until something else comes
    // back. For "ten eleven" heard as a two-word year, the limit drops to i + 1, "ten" is read
    // alone, and the outer loop goes on with "eleven". The limit shrinks on each pass, so the loop
    // ends.
    while (spoken && spoken->kind == uni::SpokenKind::year && spoken->words > 1)
      spoken = spoken_at(heard, i, i + spoken->words - 1, language);
    if (spoken) out.push_back(spoken->value);
    i += spoken ? spoken->words : 1;
  }
  return out;
}

void add_spoken_numbers(HeardText& heard, const Language& language) {
  for (std::size_t i = 0; i < heard.words.size();) {
    const auto spoken = spoken_at(heard, i, heard.words.size(), language);
    if (!spoken) {
      ++i;
      continue;
    }
    const std::size_t end = i + spoken->words;
    // The year or other first reading goes in front and later readings are appended, because
    // add_amounts_in_two_units looks at values.front() only.
    HeardNumber number{
        {spoken->value}, kind_of(*spoken), heard.words[i].begin, heard.words[end - 1].end, true};
    // A year said in pairs may be two numbers said one after the other
    // ("ten eleven"): their values are readings too.
    if (number.kind == NumberKind::year && spoken->words > 1)
      std::ranges::move(numbers_within(heard, i, end, language), std::back_inserter(number.values));
    heard.numbers.push_back(std::move(number));
    i = end;
  }
}

// "three dollars and forty nine cents", "four euros fifty": a whole
// number, a currency's word, at most one word more, then a number below a
// hundred, as the amount with cents.
void add_amounts_in_two_units(const HeardText& heard, const Language& language,
                              std::vector<std::string>& out) {
  // Pairs are neighbours in the sorted list, so the minor number starts after the major one and
  // the subtraction of word indexes below does not wrap.
  for (std::size_t i = 0; i + 1 < heard.numbers.size(); ++i) {
    const HeardNumber& major = heard.numbers[i];
    const HeardNumber& minor = heard.numbers[i + 1];
    const auto units = util::whole_value(major.values.front());
    const auto cents = util::whole_value(minor.values.front());
    if (!units || !cents || *cents >= kCentsPerUnit) continue;
    const std::size_t next = heard.first_word_from(major.end);
    // Counts the words between the two numbers. In "three dollars and forty nine cents" the major
    // number ends before word 1 and the minor one begins at word 3, which gives 2; "four euros
    // fifty" gives 1. Words with digits are not in the list, so "3 dollars 49" also gives 1.
    const std::size_t between = heard.first_word_from(minor.begin) - next;
    // At least one word between also guarantees that heard.words[next] exists.
    if (between < 1 || between > 2) continue;
    if (!uni::is_currency_word(heard.words[next].lower, language.code())) continue;
    out.push_back(util::with_cents(major.values.front(), static_cast<unsigned>(*cents)));
  }
}

}  // namespace

// An empty gap, or `from` past `to`, counts as joined. `from` must lie on a character boundary,
// since decoding starts there.
bool HeardText::joined(std::size_t from, std::size_t to) const {
  for (std::size_t at = from; at < to && at < text.size();) {
    const uni::Scalar c = uni::decode_at(text, at);
    if (!uni::is_white_space(c.value) && !is_hyphen(c.value)) return false;
    at += c.size;
  }
  return true;
}

const HeardNumber* HeardText::number_before(std::size_t offset) const {
  // Numbers do not overlap, so their ends rise with their starts.
  const auto after =
      std::ranges::partition_point(numbers, [&](const HeardNumber& n) { return n.end <= offset; });
  if (after == numbers.begin()) return nullptr;
  // The last number ending at or before `offset` is the only candidate; if a word or a comma
  // stands in the gap there is no answer, and earlier numbers are not tried. The pointer is good
  // only until `numbers` changes.
  const HeardNumber& found = *std::prev(after);
  return joined(found.end, offset) ? &found : nullptr;
}

// An offset inside a word gives the word after it, because only starts are compared.
std::size_t HeardText::first_word_from(std::size_t offset) const {
  const auto at =
      std::ranges::partition_point(words, [&](const HeardWord& w) { return w.begin < offset; });
  return static_cast<std::size_t>(at - words.begin());
}

bool percent_follows(std::string_view text, std::size_t end, const Language& language) {
  std::size_t at = skip_white_space(text, end);
  if (at < text.size() && uni::is_percent_sign(uni::decode_at(text, at).value)) return true;
  for (const std::vector<std::string>& phrase : uni::percent_phrases(language.code())) {
    // Each phrase starts over from `end`, and `from` then moves word by word: for "50 por ciento"
    // it passes "por" before "ciento" is compared. Punctuation between the words yields an empty
    // word and fails the phrase.
    std::size_t from = end;
    const bool said = std::ranges::all_of(phrase, [&](const std::string& word) {
      std::size_t word_end = 0;
      const std::string_view next = word_at(text, skip_white_space(text, from), word_end);
      from = word_end;
      return !next.empty() && uni::fold_word(next) == word;
    });
    if (said) return true;
  }
  return false;
}

bool currency_beside(std::string_view text, std::size_t begin, std::size_t end,
                     const Language& language) {
  std::size_t before = begin;
  // Two steps back allow for one white space character between sign and number: "$ 3.49" passes
  // the space first and finds the sign second. With two spaces the sign is not reached.
  for (int steps = 0; before > 0 && steps < 2; ++steps) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the character, so a
    // three-byte sign such as "€" is decoded whole.
    std::size_t start = before - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const char32_t c = uni::decode_at(text, start).value;
    if (uni::is_currency_sign(c)) return true;
    if (!uni::is_white_space(c)) break;
    before = start;
  }
  const std::size_t at = skip_white_space(text, end);
  if (at >= text.size()) return false;
  if (uni::is_currency_sign(uni::decode_at(text, at).value)) return true;
  std::size_t word_end = 0;
  const std::string_view next = word_at(text, at, word_end);
  return !next.empty() && uni::is_currency_word(next, language.code());
}

HeardText hear_numbers(std::string_view text, const Language& language) {
  HeardText heard{text, words_of(text), {}};
  for (const DigitRun& run : digit_runs(text, SpaceGroups::join)) {
    std::vector<std::string> values = run_values(text, run, language);
    // The kind has to be taken before `values` is moved into the list below.
    const NumberKind kind =
        util::is_whole(values.front()) ? NumberKind::plain : NumberKind::decimal;
    heard.numbers.push_back({std::move(values), kind, run.begin, run.end, false});
  }
  add_spoken_numbers(heard, language);
  // Digit runs were added before number words, so in "four euros 50" the 50 comes first until this
  // sort. number_before and the pairing of units with cents both need the order by start.
  std::ranges::stable_sort(heard.numbers, {}, &HeardNumber::begin);
  for (HeardNumber& n : heard.numbers) {
    // A percentage replaces the kind found earlier, whether plain, decimal, ordinal or year.
    if (percent_follows(text, n.end, language)) n.kind = NumberKind::percent;
  }
  return heard;
}

std::vector<std::string> heard_values(std::string_view text, const Language& language) {
  const HeardText heard = hear_numbers(text, language);
  std::vector<std::string> out;
  for (const HeardNumber& n : heard.numbers) {
    for (const std::string& v : n.values) {
      out.push_back(v);
      // The plain reading stays beside the hundredth, so "50%" yields both 50 and its hundredth.
      if (n.kind == NumberKind::percent) out.push_back(util::hundredth(v));
    }
  }
  add_amounts_in_two_units(heard, language, out);
  if (language.is_english()) std::ranges::move(english_values(heard), std::back_inserter(out));
  return out;
}

}  // namespace quillory::text
