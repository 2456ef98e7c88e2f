/*
 * Compares words and scans text for names, quotations and opening pronouns. Where characters are
 * indexed, the text is first decoded to UTF-32, so that one step is one character; the functions
 * that cut or test places in the text work on its byte offsets. Case matching and run building
 * share one trim to the word core, and the capitalised-word test uses the same trim but keeps full
 * stops.
 */
#include "text/words.hpp"

#include <algorithm>
#include <array>

#include "text/sentences.hpp"
#include "text/word_core.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 13> kPronouns = {"it",    "he",    "its",  "she",  "his",
                                                        "her",   "this",  "that", "they", "them",
                                                        "these", "those", "their"};

bool is_quote_char(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

// The characters of a word without the ones `keep` rejects at either end.
template <class Keep>
std::u32string trim_chars(std::string_view word, Keep keep) {
  std::u32string chars = unicode::decode(word);
  std::size_t b = 0;
  std::size_t e = chars.size();
  while (b < e && !keep(chars[b])) ++b;
  while (e > b && !keep(chars[e - 1])) --e;
  return chars.substr(b, e - b);
}

// Trims as word_core does, but returns decoded characters, so callers can test the first or second
// one by index.
std::u32string core(std::string_view word) {
  return trim_chars(word, [](char32_t c) { return is_word_char(c); });
}

}  // namespace

std::string match_leading_case(std::string_view old_word, std::string_view new_word) {
  const std::u32string new_core = core(new_word);
  // Index 0 is skipped because a capital there is the one that may be lowered; a later one, as in
  // "DevOps", marks a spelling to keep.
  for (std::size_t i = 1; i < new_core.size(); ++i) {
    if (unicode::is_uppercase(new_core[i])) return std::string(new_word);
  }
  const std::u32string old_core = core(old_word);
  if (old_core.empty() || !unicode::is_lowercase(old_core[0])) return std::string(new_word);
  // The whole new word is decoded, not its core, so marks before the first letter are stepped over
  // and kept: "the" and "(Flow" give "(flow".
  std::u32string chars = unicode::decode(new_word);
  for (char32_t& c : chars) {
    if (!unicode::is_alphabetic(c)) continue;
    c = unicode::lower_char(c)[0];
    break;
  }
  return unicode::encode(chars);
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string sa = unicode::decode(a);
  const std::u32string sb = unicode::decode(b);
  // Two rows replace the full table: `row` holds the distances from the first i characters of `a`
  // to every prefix of `b`, and `next` those for i + 1. For "cat" and "cart" the last row is 3 2 1
  // 1 1, so the distance is 1.
  std::vector<std::size_t> row(sb.size() + 1);
  std::vector<std::size_t> next(sb.size() + 1);
  for (std::size_t j = 0; j <= sb.size(); ++j) row[j] = j;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    next[0] = i + 1;
    for (std::size_t j = 0; j < sb.size(); ++j) {
      const std::size_t substitute = row[j] + (sa[i] == sb[j] ? 0 : 1);
      next[j + 1] = std::min({substitute, row[j + 1] + 1, next[j] + 1});
    }
    // After the swap `row` is the newest line, which is why the result is read from it; with an
    // empty `a` it still holds the initial values and gives the length of `b`.
    std::swap(row, next);
  }
  return row[sb.size()];
}

std::vector<std::string> quoted_passages(std::string_view text) {
  std::vector<std::string> out;
  bool inside = false;
  std::size_t start = 0;
  for (unicode::Scalar c : unicode::scalars(text)) {
    if (!is_quote_char(c.value)) continue;
    if (inside) out.emplace_back(text.substr(start, c.offset - start));
    inside = !inside;
    // Moves past the mark by its own size, since a curly quote takes three bytes in UTF-8 and a
    // straight one takes one.
    start = c.offset + c.size;
  }
  return out;
}

bool is_capitalised_word(std::string_view word) {
  const std::u32string w =
      trim_chars(word, [](char32_t c) { return is_word_char(c) || c == U'.'; });
  if (w.size() < 2) return false;
  // An initial such as "J." is decided by its first letter alone; "Dr." has its full stop later
  // and goes through the checks below.
  if (w[1] == U'.') return unicode::is_uppercase(w[0]);
  if (!unicode::is_uppercase(w[0]) || !unicode::is_lowercase(w[1])) return false;
  return std::ranges::all_of(
      w, [](char32_t c) { return is_word_letter(c) || c == U'.' || c == U'\''; });
}

bool is_inside_address(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::clamp(end, start, text.size());
  // The marks tested are ASCII, and an ASCII byte is always a whole character.
  if (start > 0) {
    const char before = text[start - 1];
    if (before == '.' || before == '/' || before == '@') return true;
  }
  // The letter after the full stop tells "Node.js" from a sentence end: a match on "Node" is
  // inside an address there, but not in "Node. Then" or at the end of the text.
  if (end + 1 < text.size() && text[end] == '.' &&
      unicode::is_alphabetic(unicode::decode_at(text, end + 1).value)) {
    return true;
  }
  if (start >= 3) {
    const std::string_view three = text.substr(start - 3, 3);
    if (three == "://" || three == "www") return true;
  }
  return false;
}

std::vector<CapitalisedRun> capitalised_runs(std::string_view text) {
  std::vector<std::u32string> cores;
  for (std::string_view w : unicode::split_white_space(text)) cores.push_back(core(w));
  std::vector<CapitalisedRun> out;
  for (std::size_t i = 0; i < cores.size(); ++i) {
    std::u32string key;
    std::u32string phrase;
    for (std::size_t len = 1; len <= 3 && i + len <= cores.size(); ++len) {
      const std::u32string& w = cores[i + len - 1];
      // A word made only of punctuation has an empty core and ends the run. Punctuation attached
      // to a word was already trimmed, so "Paris, London" still forms a run of two.
      if (w.empty() || !unicode::is_uppercase(w[0])) break;
      key += w;
      if (len > 1) phrase += U' ';
      phrase += w;
      // Each length that qualifies is stored, so "New York City" gives three runs from "New", two
      // from "York" and one from "City". The key "newyork" is the same for "New York" and
      // "NewYork".
      out.push_back(
          {unicode::to_nfc(unicode::to_lower(unicode::encode(key))), unicode::encode(phrase)});
    }
  }
  return out;
}

bool starts_with_pronoun(std::string_view text) {
  const std::vector<std::string> words = collect_words(unicode::to_lower(text));
  return !words.empty() && std::ranges::find(kPronouns, words[0]) != kPronouns.end();
}

}  // namespace quillory::text
