#include "text/keys.hpp"

#include <algorithm>
#include <array>

#include "text/word_core.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 40> kCommonWords = {
    "could",  "would", "should", "there", "their", "which",  "about",   "during", "while", "these",
    "those",  "being", "where",  "other", "after", "before", "because", "still",  "using", "shows",
    "showed", "that",  "this",   "with",  "from",  "they",   "them",    "then",   "than",  "when",
    "what",   "have",  "does",   "into",  "only",  "also",   "very",    "more",   "some",  "each"};

bool holds_spaceless(std::string_view text) {
  return std::ranges::any_of(unicode::scalars(text), [](unicode::Scalar c) {
    return unicode::is_written_without_spaces(c.value);
  });
}

bool holds_han_or_kana(std::string_view word) {
  return std::ranges::any_of(unicode::scalars(word),
                             [](unicode::Scalar c) { return unicode::is_han_or_kana(c.value); });
}

// Chinese and Japanese words are short: one of two or more characters is a
// key, unless it is all Hiragana (endings and particles such as "です" or
// "そのまま", which every text shares).
bool is_chinese_or_japanese_key(std::string_view word) {
  const bool all_hiragana = std::ranges::all_of(
      unicode::scalars(word), [](unicode::Scalar c) { return unicode::is_hiragana(c.value); });
  return !all_hiragana && unicode::char_count(word) >= 2;
}

}  // namespace

std::string normalize_chars(std::string_view text) {
  std::string out;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (unicode::is_alphanumeric(c.value)) unicode::append_utf8(out, c.value);
  }
  return out;
}

std::string compact_match_key(std::string_view text) {
  return normalize_chars(unicode::to_lower(text));
}

std::string normalize_for_match(std::string_view text) {
  std::string out;
  bool gap = false;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (!is_word_char(c.value)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    for (char32_t l : unicode::lower_char(c.value)) unicode::append_utf8(out, l);
  }
  return out;
}

std::vector<std::string> word_keys(std::string_view text) {
  std::vector<std::string> keys;
  const std::string normal = normalize_for_match(text);
  const auto add = [&](std::string_view word) {
    if (unicode::char_count(word) < 4) return;
    if (std::ranges::find(kCommonWords, word) != kCommonWords.end()) return;
    keys.push_back(util::take_chars(word, 5));
  };
  for (std::string_view piece : unicode::split_white_space(normal)) {
    if (!holds_spaceless(piece)) {
      add(piece);
      continue;
    }
    for (std::string_view word : unicode::segment_words(piece)) {
      if (!holds_han_or_kana(word)) {
        add(word);  // Latin inside the run, Thai, Lao, Khmer, Myanmar
      } else if (is_chinese_or_japanese_key(word)) {
        keys.push_back(util::take_chars(word, 5));
      }
    }
  }
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

double text_containment(std::string_view a, std::string_view b) {
  const std::vector<std::string> ka = word_keys(a);
  if (ka.empty()) return 1.0;
  return key_containment(ka, word_keys(b));
}

double key_containment(const std::vector<std::string>& ka, const std::vector<std::string>& kb) {
  if (ka.empty()) return 1.0;
  std::size_t found = 0;
  for (const std::string& k : ka) found += std::ranges::binary_search(kb, k) ? 1 : 0;
  return static_cast<double>(found) / static_cast<double>(ka.size());
}

bool near_duplicate(std::string_view a, std::string_view b) {
  return keys_near_duplicate(word_keys(a), word_keys(b));
}

bool keys_near_duplicate(const std::vector<std::string>& a_keys,
                         const std::vector<std::string>& b_keys) {
  return key_containment(a_keys, b_keys) >= kNearDuplicate &&
         key_containment(b_keys, a_keys) >= kNearDuplicate;
}

WordSet word_trigrams(std::string_view text) {
  WordSet out;
  const std::vector<std::string> words = collect_words(unicode::to_lower(text));
  for (std::size_t i = 0; i + 2 < words.size(); ++i) {
    out.insert(words[i] + ' ' + words[i + 1] + ' ' + words[i + 2]);
  }
  return out;
}

std::size_t shared_count(const WordSet& a, const WordSet& b) {
  const WordSet& small = a.size() <= b.size() ? a : b;
  const WordSet& large = a.size() <= b.size() ? b : a;
  std::size_t n = 0;
  for (const std::string& w : small) n += large.contains(w) ? 1 : 0;
  return n;
}

}  // namespace quillory::text
