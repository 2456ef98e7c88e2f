/*
 * Turns a text into the words, keys and sentences by which two texts are compared. The text is
 * first cut into lower-case words without possessive endings and digit marks; words() then walks
 * them, drops the given names and, in English, lets NumberReader take in as many number words as
 * it can. key() joins what words() returns, so both see a text the same way. sentences() works
 * apart from this, on the code points of the text as written, and keeps case and names.
 */
#include "support/reader_text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "util/unicode.hpp"

namespace quillory::testing {
namespace {

namespace unicode = util::unicode;

constexpr std::pair<std::string_view, int64_t> kSmallNumbers[] = {
    {"zero", 0},     {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},
    {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},
    {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
    {"twenty", 20},  {"thirty", 30},  {"forty", 40},     {"fifty", 50},    {"sixty", 60},
    {"seventy", 70}, {"eighty", 80},  {"ninety", 90}};
constexpr std::pair<std::string_view, int64_t> kLargeNumbers[] = {{"thousand", 1'000},
                                                                  {"million", 1'000'000}};

template <std::size_t N>
std::optional<int64_t> value_of(std::string_view word,
                                const std::pair<std::string_view, int64_t> (&table)[N]) {
  for (const auto& [name, value] : table) {
    if (name == word) return value;
  }
  return std::nullopt;
}

// The number words from `at` on, read as one number or, said in halves
// ("twenty twenty one"), as a year; `count` is how many words were read.
struct SpokenNumber {
  std::size_t count = 0;
  // May hold more than one number, parted by spaces: "one two" gives "1 2", which words() splits
  // again.
  std::string digits;
};

// Adds words up as they come. group_ is the part below the next "thousand" or "million", total_
// what those have closed, and halves_ the numbers already ended by one that could not be added.
// "forty two thousand six hundred" goes 40, 42, then total_ 42000 and group_ 0, then 6 and 600,
// and digits() gives 42600.
class NumberReader {
 public:
  // Whether `word` continues the number; the next word decides an "and".
  bool take(std::string_view word, std::string_view next) {
    if (auto small = value_of(word, kSmallNumbers)) return take_small(*small);
    if (word == "hundred") {
      group_ = (started_ ? group_ : 1) * 100;
      started_ = after_hundred_ = true;
      open_tens_ = false;
      return true;
    }
    if (auto large = value_of(word, kLargeNumbers)) {
      total_ += (started_ ? group_ : 1) * *large;
      group_ = 0;
      started_ = open_tens_ = after_hundred_ = false;
      thousands_ = true;
      return true;
    }
    // The "and" adds nothing itself. It cannot open a number, as both flags start out false.
    return word == "and" && (after_hundred_ || thousands_) && value_of(next, kSmallNumbers);
  }

  std::string digits() const {
    std::vector<int64_t> halves = halves_;
    halves.push_back(total_ + group_);
    if (halves.size() == 1) return std::to_string(halves[0]);
    // Parts that all lie from 10 to 99 are joined as a year: "twenty twenty one" leaves 20 and 21
    // and gives "2021". Otherwise they stay apart, as "1 2".
    const bool year = std::ranges::all_of(halves, [](int64_t h) { return h >= 10 && h <= 99; });
    std::string out;
    for (int64_t h : halves) out += (year || out.empty() ? "" : " ") + std::to_string(h);
    return out;
  }

 private:
  bool take_small(int64_t value) {
    if (!started_) {
      group_ = value;
    } else if (open_tens_ && value < 10) {
      group_ += value;
    } else if (after_hundred_ && group_ % 100 == 0) {
      group_ += value;
    } else {
      // The word cannot extend the number so far, as "ninety" after "nineteen", so that number is
      // put aside and a new one begins.
      halves_.push_back(total_ + group_);
      total_ = 0;
      group_ = value;
      thousands_ = after_hundred_ = false;
    }
    started_ = true;
    open_tens_ = value >= 20 && value % 10 == 0 && group_ % 100 == value;
    after_hundred_ = after_hundred_ && group_ % 100 == 0;
    return true;
  }

  int64_t total_ = 0;
  int64_t group_ = 0;
  bool started_ = false;
  bool open_tens_ = false;      // "twenty" waits for a unit
  bool after_hundred_ = false;  // "hundred" waits for "and" or its tens
  bool thousands_ = false;
  std::vector<int64_t> halves_;
};

// An "and" is taken only before a number word, so the number never ends
// with one.
SpokenNumber read_spoken_number(std::span<const std::string> words, std::size_t at) {
  NumberReader reader;
  std::size_t end = at;
  while (end < words.size() &&
         reader.take(words[end], end + 1 < words.size() ? words[end + 1] : std::string_view())) {
    ++end;
  }
  if (end == at) return {};
  return {end - at, reader.digits()};
}

// A word's digits without the marks that group them ("42,000").
std::string without_digit_marks(std::string_view word) {
  // Needs a digit besides the marks, so a lone "," stays as it is. The dot is kept: "3.5" remains
  // "3.5" and does not turn into 35.
  const bool digits = std::ranges::any_of(word, [](char c) { return c >= '0' && c <= '9'; }) &&
                      std::ranges::all_of(word, [](char c) {
                        return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '\'';
                      });
  if (!digits) return std::string(word);
  std::string out;
  for (char c : word) {
    if (c != ',' && c != '\'') out += c;
  }
  return out;
}

std::string without_possessive(std::string word) {
  for (std::string_view ending : {"'s", "\u2019s"}) {
    // A word that is nothing but the ending is left alone, so no empty word comes out.
    if (word.size() > ending.size() && word.ends_with(ending))
      word.resize(word.size() - ending.size());
  }
  return word;
}

bool is_digits(std::u32string_view word) {
  return !word.empty() && std::ranges::all_of(word, unicode::is_ascii_digit);
}

}  // namespace

ReaderText::ReaderText(std::string_view language, std::span<const std::string> names)
    : english_(language.starts_with("en")), ordinal_dots_(language.starts_with("de")) {
  for (const std::string& name : names) {
    std::vector<std::string> words = plain_words(name);
    // An empty entry would match at every position without moving on, and words() would never end.
    if (!words.empty()) names_.push_back(std::move(words));
  }
}

std::vector<std::string> ReaderText::plain_words(std::string_view text) const {
  std::vector<std::string> out;
  for (std::string_view word : unicode::segment_words(text))
    out.push_back(without_digit_marks(without_possessive(unicode::to_lower(word))));
  return out;
}

std::vector<std::string> ReaderText::words(std::string_view text) const {
  const std::vector<std::string> plain = plain_words(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < plain.size();) {
    // Names go first, before numbers are read, so a number word inside a name leaves with it. Of
    // several names that fit, the first in names_ is taken, not the longest.
    const auto name = std::ranges::find_if(names_, [&](const std::vector<std::string>& n) {
      return i + n.size() <= plain.size() && std::equal(n.begin(), n.end(), plain.begin() + i);
    });
    if (name != names_.end()) {
      i += name->size();
      continue;
    }
    if (english_) {
      if (SpokenNumber number = read_spoken_number(plain, i); number.count > 0) {
        for (std::string_view part : unicode::split_white_space(number.digits))
          out.emplace_back(part);
        i += number.count;
        continue;
      }
    }
    out.push_back(plain[i++]);
  }
  return out;
}

std::string ReaderText::key(std::string_view text) const {
  std::string out;
  for (const std::string& word : words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::vector<std::string> ReaderText::sentences(std::string_view text) const {
  // Decoded first, so that the indexes count code points and the marks outside ASCII compare as
  // one.
  const std::u32string chars = unicode::decode(text);
  std::vector<std::string> out;
  std::size_t start = 0;
  const auto close = [&](std::size_t end) {
    const std::string sentence(unicode::trim(unicode::encode(chars.substr(start, end - start))));
    if (!sentence.empty()) out.push_back(sentence);
    start = end;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'。' || c == U'！' || c == U'？' || c == U'؟') {
      close(i + 1);
      continue;
    }
    if (c != U'.' && c != U'!' && c != U'?') continue;
    // Dots inside "3.5" end nothing, and of "?!" only the last mark closes the sentence.
    if (i + 1 < chars.size() && !unicode::is_white_space(chars[i + 1])) continue;
    if (c == U'.' && ordinal_dots_) {
      std::size_t word = i;
      while (word > start && !unicode::is_white_space(chars[word - 1])) --word;
      if (is_digits(std::u32string_view(chars).substr(word, i - word))) continue;
    }
    close(i + 1);
  }
  // Text after the last end mark is a sentence too; close() drops it when only white space is
  // left.
  close(chars.size());
  return out;
}

}  // namespace quillory::testing
