#include "text/numbers.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "util/unicode.hpp"
#include "writing/article.hpp"

namespace quillory::text {
namespace {

namespace uni = util::unicode;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '.' || c == ','; }

// The canonical form of one run of digits and separators.
std::string canonical_number(std::string_view run) {
  size_t last = run.find_last_of(".,");
  if (last == std::string_view::npos) return std::string(run);
  char separator = run[last];
  size_t separators = std::ranges::count_if(run, is_separator);
  size_t same = std::ranges::count(run, separator);
  std::string_view tail = run.substr(last + 1);

  std::string out;
  for (char c : run.substr(0, last)) {
    if (is_digit(c)) out.push_back(c);
  }
  bool groups_thousands = same > 1 || (separators == 1 && tail.size() == 3);
  if (!groups_thousands) out.push_back('.');
  out.append(tail);
  return out;
}

struct NumberWord {
  std::string_view word;
  uint32_t value;
};

constexpr std::array<NumberWord, 28> kNumberWords = {{
    {"zero", 0},     {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},
    {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},
    {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
    {"twenty", 20},  {"thirty", 30},  {"forty", 40},     {"fifty", 50},    {"sixty", 60},
    {"seventy", 70}, {"eighty", 80},  {"ninety", 90},
}};

std::optional<uint32_t> number_word_value(std::string_view word) {
  // Number words are 3 to 9 bytes long; most words are rejected by length.
  if (word.size() < 3 || word.size() > 9) return std::nullopt;
  for (const NumberWord& entry : kNumberWords) {
    if (entry.word.size() == word.size() && entry.word == word) return entry.value;
  }
  return std::nullopt;
}

// Whether a number word's value adds to the group before it: after a
// hundred ("one hundred twenty"), or a unit after a tens word ("twenty
// three"); "five twenty" starts a new number.
bool joins_group(uint64_t group, uint32_t value) {
  if (group % 100 == 0) return value < 100;
  return group % 100 >= 20 && group % 10 == 0 && value < 10;
}

void insert_numbers_of(NumberSet& numbers, std::string_view text) {
  for (std::string& n : extract_numbers(text)) numbers.insert(std::move(n));
}

// Every text of a block that can hold numbers; figures have none.
template <class Fn>
void for_each_block_text(const writing::Block& block, Fn&& fn) {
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

std::vector<std::string> extract_numbers(std::string_view text) {
  // Digits, full stops and commas are ASCII, which never occur inside a
  // multi-byte UTF-8 sequence, so a byte scan sees exactly the characters.
  std::vector<std::string> numbers;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size()) {
      if (is_digit(text[end])) {
        ++end;
      } else if (is_separator(text[end]) && end + 1 < text.size() && is_digit(text[end + 1])) {
        end += 2;
      } else {
        break;
      }
    }
    numbers.push_back(canonical_number(text.substr(i, end - i)));
    i = end;
  }
  return numbers;
}

void TextIndexBuilder::add_segment(std::string_view text, int64_t start_ms) {
  std::string normalised = normalize_for_match(text);
  if (normalised.empty()) return;
  if (!index_.text.empty()) index_.text.push_back(' ');
  index_.starts.push_back({index_.text.size(), start_ms});
  index_.text.append(normalised);
  // Digits are read from the segment as written: normalising would split
  // "1,299.99" into three numbers.
  insert_numbers_of(index_.numbers, text);
  if (words_ == NumberWords::english) add_number_words(normalised);
}

void TextIndexBuilder::add_number_words(std::string_view normalised) {
  size_t pos = 0;
  while (pos <= normalised.size()) {
    size_t space = normalised.find(' ', pos);
    if (space == std::string_view::npos) space = normalised.size();
    std::string_view word = normalised.substr(pos, space - pos);
    pos = space + 1;

    std::optional<uint32_t> value = number_word_value(word);
    add_to_run(word, value);
    add_to_year(word, value);
    if (!value) {
      previous_was_number_word_ = false;
      continue;
    }
    bool joins = previous_was_number_word_ && *value < 10 && previous_value_ >= 20 &&
                 previous_value_ % 10 == 0;
    if (joins) {
      index_.numbers.insert(std::to_string(previous_value_ + *value));
      previous_was_number_word_ = false;  // a third word never joins the pair
    } else {
      index_.numbers.insert(std::to_string(*value));
      previous_was_number_word_ = true;
      previous_value_ = *value;
    }
  }
}

void TextIndexBuilder::add_to_run(std::string_view word, std::optional<uint32_t> value) {
  if (value) {
    if (!run_.open || !joins_group(run_.group, *value)) {
      close_run();
      run_.open = true;
    }
    run_.group += *value;
    run_.after_a = run_.after_and = false;
    return;
  }
  if (word == "hundred" || word == "thousand") {
    scale_run(word == "hundred" ? 100 : 1000);
    return;
  }
  if (word == "and" && run_.open && run_.scaled && !run_.after_and) {
    run_.after_and = true;
    return;
  }
  close_run();
  run_.after_a = word == "a";
}

void TextIndexBuilder::scale_run(uint64_t scale) {
  const bool scales_group = run_.open && !run_.after_and && run_.group > 0 &&
                            (scale == 100 ? run_.group < 100 : run_.thousands == 0);
  if (scales_group) {
    if (scale == 100) {
      run_.group *= 100;
    } else {
      run_.thousands = run_.group * 1000;
      run_.group = 0;
    }
  } else {
    const bool after_a = run_.after_a;
    close_run();
    if (!after_a) return;  // "hundred" without a number before it
    run_.open = true;
    (scale == 100 ? run_.group : run_.thousands) = scale;
  }
  run_.scaled = true;
  index_.numbers.insert(std::to_string(run_.thousands + run_.group));
}

void TextIndexBuilder::close_run() {
  if (run_.open && run_.scaled) index_.numbers.insert(std::to_string(run_.thousands + run_.group));
  run_ = ScaledRun{};
}

void TextIndexBuilder::add_to_year(std::string_view word, std::optional<uint32_t> value) {
  YearRun& y = year_;
  const auto insert_year = [&](uint32_t tail) {
    index_.numbers.insert(std::to_string(y.head * 100 + tail));
  };
  const auto can_head = [](uint32_t pair) { return pair >= 10 && pair <= 29; };
  if (!value) {
    y = word == "oh" && !y.after_oh && can_head(y.pair) ? YearRun{.head = y.pair, .after_oh = true}
                                                        : YearRun{};
    return;
  }
  const uint32_t v = *value;
  if (y.after_oh) {
    if (v >= 1 && v <= 9) insert_year(v);
    y = {};
    return;
  }
  if (y.pair_takes_unit && v >= 1 && v <= 9) {
    y.pair += v;
    y.pair_takes_unit = false;
    if (y.head != 0) insert_year(y.pair);
    return;
  }
  if (v < 10) {
    y = {};  // a unit alone ends any year
    return;
  }
  y = {.head = can_head(y.pair) ? y.pair : 0, .pair = v, .pair_takes_unit = v % 10 == 0 && v >= 20};
  if (y.head != 0) insert_year(v);
}

TextIndex TextIndexBuilder::finish() {
  close_run();
  TextIndex out = std::move(index_);
  index_ = TextIndex{};
  previous_was_number_word_ = false;
  previous_value_ = 0;
  year_ = {};
  return out;
}

TextIndex add_numbers_of_texts(TextIndex index, std::span<const std::string> texts) {
  for (const std::string& text : texts) insert_numbers_of(index.numbers, text);
  return index;
}

bool number_is_known(const NumberSet& numbers, std::string_view number) {
  if (numbers.empty()) return false;
  std::string key(number);
  if (numbers.contains(key)) return true;
  while (key.ends_with(".0")) key.resize(key.size() - 2);
  return numbers.contains(key);
}

void add_numbers_of_blocks(NumberSet& numbers, std::span<const writing::ArticleSection> sections) {
  std::vector<std::string> found;
  for (const writing::ArticleSection& section : sections) {
    for (const writing::Block& block : section.blocks) {
      for_each_block_text(block, [&](const std::string& text) {
        for (std::string& n : extract_numbers(text)) found.push_back(std::move(n));
      });
    }
  }
  numbers.reserve(numbers.size() + (numbers.empty() ? found.size() : found.size() / 2));
  for (std::string& n : found) numbers.insert(std::move(n));
}

NumberSet number_set_of_texts(std::span<const writing::ArticleSection> sections) {
  NumberSet numbers;
  add_numbers_of_blocks(numbers, sections);
  return numbers;
}

}  // namespace quillory::text
