/*
 * Reads the numbers of a text as canonical values and checks those an article writes against the
 * set its material gives. Written text yields one value per run of digits, with a kind taken from
 * what stands around it, while material adds every value heard_values finds to a NumberSet. The
 * index builder keeps two copies of a transcript side by side, a normalised one for searching and
 * one as written for reading numbers, and turns the second into values only in finish().
 */
#include "text/numbers.hpp"

#include <algorithm>
#include <variant>

#include "text/digit_runs.hpp"
#include "text/spoken_numbers.hpp"
#include "util/decimal_text.hpp"
#include "util/unicode.hpp"
#include "util/unicode_numbers.hpp"
#include "writing/article.hpp"

namespace quillory::text {
namespace {

namespace uni = util::unicode;

constexpr std::uint64_t kEarliestYear = 1000;
constexpr std::uint64_t kLatestYear = 2999;
constexpr std::uint64_t kLargestOrdinal = 1'000'000;

bool starts_with_letter(std::string_view text, std::size_t at) {
  return at < text.size() && uni::is_alphabetic(uni::decode_at(text, at).value);
}

// Whether the text writes the run as the language's ordinal in digits. An
// ordinal that ends in a full stop ("3." in German) must be followed by a
// word, so a sentence that ends in a number is not read as one.
bool written_as_ordinal(std::string_view text, const DigitRun& run, std::string_view value,
                        const Language& language) {
  const auto whole = util::whole_value(value);
  if (!whole || *whole > kLargestOrdinal) return false;
  const std::string ordinal = uni::ordinal_in_digits(*whole, language.code());
  const std::string_view from = text.substr(run.begin);
  // The ordinal must be longer than the digits, or a form without a mark would make every whole
  // number an ordinal. For "21st" the run covers two bytes and the ordinal four, and the text has
  // to go on with exactly those four.
  if (ordinal.size() <= run.end - run.begin || !from.starts_with(ordinal)) return false;
  const std::size_t after = run.begin + ordinal.size();
  if (ordinal.back() == '.') {
    return after < text.size() && uni::is_white_space(uni::decode_at(text, after).value) &&
           starts_with_letter(text, after + uni::decode_at(text, after).size);
  }
  // A letter straight after the mark means that the digits begin some longer word, so "21stx" is
  // no ordinal.
  return !starts_with_letter(text, after);
}

// The order decides where several kinds fit: "$2021" is money, not a year. A year needs both a
// shape of four and a value in range, so "0999" is plain.
NumberKind written_kind(std::string_view text, const DigitRun& run, std::string_view value,
                        const Language& language) {
  if (percent_follows(text, run.end, language)) return NumberKind::percent;
  if (currency_beside(text, run.begin, run.end, language)) return NumberKind::money;
  if (written_as_ordinal(text, run, value, language)) return NumberKind::ordinal;
  const auto whole = util::whole_value(value);
  if (whole && run.shape.size() == 4 && *whole >= kEarliestYear && *whole <= kLatestYear)
    return NumberKind::year;
  return util::is_whole(value) ? NumberKind::plain : NumberKind::decimal;
}

// Every text of a block that can hold numbers; figures have none.
template <class Fn>
void for_each_block_text(const writing::Block& block, Fn&& fn) {
  // Each block type other than List and Figure must have a `text` member; a new type without one
  // fails to compile here until it gets its own branch.
  std::visit(
      [&](const auto& b) {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, writing::List>) {
          for (const std::string& item : b.items) fn(item);
        } else if constexpr (!std::is_same_v<B, writing::Figure>) {
          fn(b.text);
        }
      },
      block);
}

}  // namespace

std::vector<NumberReading> read_written_numbers(std::string_view text, const Language& language) {
  const SpaceGroups spaces =
      uni::groups_digits_with_spaces(language.code()) ? SpaceGroups::join : SpaceGroups::apart;
  std::vector<NumberReading> out;
  for (const DigitRun& run : digit_runs(text, spaces)) {
    std::string value = run_value(text, run, language);
    // The kind is worked out before `value` is moved into the reading. The written form is the run
    // alone, so "50 %" is kept as "50" with the kind percent.
    const NumberKind kind = written_kind(text, run, value, language);
    out.push_back(
        {std::move(value), kind, std::string(text.substr(run.begin, run.end - run.begin))});
  }
  return out;
}

std::vector<NumberReading> read_digit_numbers(std::string_view text) {
  std::vector<NumberReading> out;
  // No language is given that could group digits with spaces, so "12 500" is read as two numbers.
  for (const DigitRun& run : digit_runs(text, SpaceGroups::apart)) {
    std::string value = separator_value(run);
    const NumberKind kind = util::is_whole(value) ? NumberKind::plain : NumberKind::decimal;
    out.push_back(
        {std::move(value), kind, std::string(text.substr(run.begin, run.end - run.begin))});
  }
  return out;
}

void NumberSet::add_text(std::string_view text, const Language& language) {
  for (std::string& v : heard_values(text, language)) values_.insert(std::move(v));
}

// "50 %" is known when the set holds "50" or "0.5". The hundredth is tried for percentages only; a
// plain "50" is not known by "0.5".
bool NumberSet::knows(const NumberReading& number) const {
  if (values_.contains(number.value)) return true;
  return number.kind == NumberKind::percent && values_.contains(util::hundredth(number.value));
}

std::vector<std::string> NumberSet::sorted_values() const {
  std::vector<std::string> out(values_.begin(), values_.end());
  // The set has no fixed order, so sorting makes the result repeatable. Bytes are compared, not
  // amounts: "100" comes before "20".
  std::ranges::sort(out);
  return out;
}

std::vector<NumberReading> unknown_numbers(std::string_view text, const NumberSet& known,
                                           const Language& language) {
  std::vector<NumberReading> unknown;
  for (NumberReading& n : read_written_numbers(text, language)) {
    if (known.knows(n)) continue;
    // Repeats are found by value, so the first spelling and kind stay. The linear search keeps the
    // order of appearance.
    if (std::ranges::find(unknown, n.value, &NumberReading::value) == unknown.end())
      unknown.push_back(std::move(n));
  }
  return unknown;
}

std::string written_forms(std::span<const NumberReading> numbers) {
  std::string out;
  for (const NumberReading& n : numbers) {
    if (!out.empty()) out += ", ";
    out += n.written;
  }
  return out;
}

void TextIndexBuilder::add_segment(std::string_view text, int64_t start_ms) {
  std::string normalised = normalize_for_match(text);
  if (normalised.empty()) return;
  if (!index_.text.empty()) index_.text.push_back(' ');
  // Recorded after the separating space and before the words, so the offset is that of the
  // segment's first word: "hello" starts at 0 and a following "world" at 6.
  index_.starts.push_back({index_.text.size(), start_ms});
  index_.text.append(normalised);
  // Numbers are read from the segments as written: normalising would split
  // "1,299.99" into three numbers.
  if (!said_.empty()) said_.push_back(' ');
  said_.append(text);
}

// Numbers are read only now, from all segments together. The builder is then reset by hand, as a
// moved-from index has no dependable content; the language stays, so the builder can be used
// again.
TextIndex TextIndexBuilder::finish() {
  index_.numbers.add_text(said_, spoken_);
  TextIndex out = std::move(index_);
  index_ = TextIndex{};
  said_.clear();
  return out;
}

TextIndex add_numbers_of_texts(TextIndex index, std::span<const std::string> texts,
                               const Language& language) {
  for (const std::string& text : texts) index.numbers.add_text(text, language);
  return index;
}

void add_numbers_of_blocks(NumberSet& numbers, std::span<const writing::ArticleSection> sections,
                           const Language& language) {
  for (const writing::ArticleSection& section : sections) {
    for (const writing::Block& block : section.blocks) {
      for_each_block_text(block,
                          [&](const std::string& text) { numbers.add_text(text, language); });
    }
  }
}

NumberSet number_set_of_texts(std::span<const writing::ArticleSection> sections,
                              const Language& language) {
  NumberSet numbers;
  add_numbers_of_blocks(numbers, sections, language);
  return numbers;
}

}  // namespace quillory::text
