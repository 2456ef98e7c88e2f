#include "text/digit_runs.hpp"

#include <algorithm>
#include <optional>

#include "util/decimal_text.hpp"
#include "util/unicode.hpp"
#include "util/unicode_numbers.hpp"

namespace quillory::text {
namespace {

namespace uni = util::unicode;

constexpr std::size_t kGroupDigits = 3;

bool is_shape_digit(char c) { return c >= '0' && c <= '9'; }
bool is_either_mark(char c) { return c == '.' || c == ','; }

// The class of a separator character in a shape; none for a character
// that ends a run.
std::optional<char> separator_class(char32_t c, SpaceGroups spaces) {
  switch (c) {
    case U'.': return '.';
    case U',': return ',';
    case U'\u066B':  // Arabic decimal separator
      return 'd';
    case U'\u066C':  // Arabic thousands separator
    case U'\'':
    case U'\u2019': return 'g';
    case U'\u00A0':
    case U'\u202F':
    case U'\u2009': return 's';
    case U' ':
      if (spaces == SpaceGroups::join) return 's';
      return std::nullopt;
    default: return std::nullopt;
  }
}

// How many digits follow byte `at` in a row.
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t count = 0;
  while (at < text.size()) {
    const uni::Scalar c = uni::decode_at(text, at);
    if (uni::digit_value(c.value) < 0) break;
    ++count;
    at += c.size;
  }
  return count;
}

// The run that starts at byte `begin`, a digit.
DigitRun run_at(std::string_view text, std::size_t begin, SpaceGroups spaces) {
  DigitRun run{begin, begin, {}};
  std::size_t group = 0;  // digits since the last separator
  std::size_t at = begin;
  while (at < text.size()) {
    const uni::Scalar c = uni::decode_at(text, at);
    if (const int d = uni::digit_value(c.value); d >= 0) {
      run.shape.push_back(static_cast<char>('0' + d));
      ++group;
      at += c.size;
      run.end = at;
      continue;
    }
    const std::optional<char> mark = separator_class(c.value, spaces);
    const std::size_t after = digits_at(text, at + c.size);
    if (!mark || after == 0) break;
    // A space groups only exact thousands, and only in a run of groups.
    if (*mark == 's' && (after != kGroupDigits || group > kGroupDigits ||
                         std::ranges::any_of(run.shape, is_either_mark))) {
      break;
    }
    run.shape.push_back(*mark);
    group = 0;
    at += c.size;
  }
  return run;
}

std::string digits_only(std::string_view shape) {
  std::string out;
  for (char c : shape) {
    if (is_shape_digit(c)) out.push_back(c);
  }
  return out;
}

// The value with the separator at `point` as the decimal mark.
std::string decimal_at(std::string_view shape, std::size_t point) {
  return util::decimal_from_parts(digits_only(shape.substr(0, point)),
                                  digits_only(shape.substr(point + 1)));
}

// Whether the shape's one separator is a lone "." or "," before three
// digits, which a reader can take either way.
bool is_ambiguous(std::string_view shape) {
  const auto marks = std::ranges::count_if(shape, [](char c) { return !is_shape_digit(c); });
  const std::size_t last = shape.find_last_of(".,");
  return marks == 1 && last != std::string_view::npos && shape.size() - last - 1 == kGroupDigits;
}

void add_once(std::vector<std::string>& values, std::string value) {
  if (std::ranges::find(values, value) == values.end()) values.push_back(std::move(value));
}

}  // namespace

std::vector<DigitRun> digit_runs(std::string_view text, SpaceGroups spaces) {
  std::vector<DigitRun> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    const uni::Scalar c = uni::decode_at(text, at);
    if (uni::digit_value(c.value) < 0) {
      at += c.size;
      continue;
    }
    runs.push_back(run_at(text, at, spaces));
    at = runs.back().end;
  }
  return runs;
}

std::string separator_value(const DigitRun& run) {
  const std::string_view shape = run.shape;
  const std::size_t last = shape.find_last_not_of("0123456789");
  if (last == std::string_view::npos) return util::decimal_from_parts(shape, "");
  const char mark = shape[last];
  if (mark == 'd') return decimal_at(shape, last);
  if (mark == 'g' || mark == 's') return util::decimal_from_parts(digits_only(shape), "");
  const auto same = std::ranges::count(shape, mark);
  const auto either = std::ranges::count_if(shape, is_either_mark);
  const bool groups = same > 1 || (either == 1 && shape.size() - last - 1 == kGroupDigits);
  return groups ? util::decimal_from_parts(digits_only(shape), "") : decimal_at(shape, last);
}

std::string run_value(std::string_view text, const DigitRun& run, const Language& language) {
  const std::string_view written = text.substr(run.begin, run.end - run.begin);
  if (auto value = uni::locale_number_value(written, language.code())) return std::move(*value);
  return separator_value(run);
}

std::vector<std::string> run_values(std::string_view text, const DigitRun& run,
                                    const Language& language) {
  std::vector<std::string> values{run_value(text, run, language)};
  add_once(values, separator_value(run));
  if (is_ambiguous(run.shape)) {
    add_once(values, decimal_at(run.shape, run.shape.find_last_of(".,")));
    add_once(values, util::decimal_from_parts(digits_only(run.shape), ""));
  }
  if (run.shape.find('s') != std::string::npos) {
    std::size_t from = 0;
    for (std::size_t to = run.shape.find('s'); from <= run.shape.size();
         to = run.shape.find('s', from)) {
      const std::string_view part = std::string_view(run.shape).substr(from, to - from);
      // A group of zeros ("000" of "25 000") is never a number of its own.
      if (!part.starts_with('0')) add_once(values, separator_value({0, 0, std::string(part)}));
      if (to == std::string::npos) break;
      from = to + 1;
    }
  }
  return values;
}

}  // namespace quillory::text
