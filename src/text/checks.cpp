#include "text/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "text/keys.hpp"
#include "text/numbers.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "text/word_tests.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 11> kFirstPersonWords = {
    "I", "my", "My", "me", "we", "We", "us", "our", "Our", "mine", "myself"};

constexpr std::array<std::string_view, 22> kUntestedPhrases = {
    "has not used",    "have not used",  "haven't used",         "has not tested",
    "have not tested", "haven't tested", "has not tried",        "have not tried",
    "haven't tried",   "did not test",   "did not try",          "not yet used",
    "not yet tested",  "not yet tried",  "in my review",         "in this review",
    "in the review",   "of the review",  "the reviewer has not", "the presenter has not",
    "was not tested",  "was not covered"};

constexpr std::array<std::string_view, 20> kSpeculativePhrases = {
    "suggests",   "suggesting",    "may not always",     "might not",        "could indicate",
    "possibly",   "appears to",    "seems to",           "seems that",       "accidentally",
    "typo",       "misclick",      "pressed save twice", "still developing", "still in development",
    "is new and", "appsumo radar", "less than 100",      "fewer than 100",   "requires a unit"};

constexpr std::size_t kIntroKeywordWords = 100;

bool writes_every_number(std::span<const NumberReading> numbers, std::string_view text,
                         const Language& language) {
  const std::vector<NumberReading> in_text = read_written_numbers(text, language);
  return std::ranges::all_of(numbers, [&](const NumberReading& n) {
    return std::ranges::find(in_text, n.value, &NumberReading::value) != in_text.end();
  });
}

std::size_t shared_key_count(const std::vector<std::string>& keys,
                             const std::vector<std::string>& text_keys) {
  return static_cast<std::size_t>(std::ranges::count_if(
      keys, [&](const std::string& k) { return std::ranges::binary_search(text_keys, k); }));
}

// m of the n keys in the text: m >= min(n, 2) and 2 m >= n. Requires: n > 0.
bool keys_backed(const std::vector<std::string>& keys, const std::vector<std::string>& text_keys) {
  const std::size_t m = shared_key_count(keys, text_keys);
  return m >= std::min<std::size_t>(keys.size(), 2) && 2 * m >= keys.size();
}

// Whether the character of `text` that ends at byte `end` (or starts at
// `at`) is written without spaces, so a word may end there unmarked.
bool spaceless_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return unicode::is_written_without_spaces(unicode::decode_at(text, start).value);
}
bool spaceless_at(std::string_view text, std::size_t at) {
  return unicode::is_written_without_spaces(unicode::decode_at(text, at).value);
}

// Whether the normalised text holds the normalised phrase with word edges
// on both sides ("no api" is in "there is no api yet", not in "no apis");
// next to Chinese, Japanese or Thai any place is an edge. Requires: the
// phrase is not empty.
bool holds_phrase(std::string_view normal, std::string_view phrase) {
  for (std::size_t at = normal.find(phrase); at != std::string_view::npos;
       at = normal.find(phrase, at + 1)) {
    const std::size_t end = at + phrase.size();
    const bool left =
        at == 0 || normal[at - 1] == ' ' || spaceless_before(normal, at) || spaceless_at(phrase, 0);
    const bool right = end == normal.size() || normal[end] == ' ' || spaceless_at(normal, end) ||
                       spaceless_before(phrase, phrase.size());
    if (left && right) return true;
  }
  return false;
}

bool is_double_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

bool is_first_person_word(std::string_view w) {
  if (std::ranges::find(kFirstPersonWords, w) != kFirstPersonWords.end()) return true;
  if (w.starts_with("I'") || w.starts_with("I\u2019")) return true;
  return w.size() >= 3 && (w.starts_with("We'") || w.starts_with("we'"));
}

template <std::size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
  const std::string lower = unicode::to_lower(text);
  return std::ranges::any_of(
      phrases, [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

std::size_t trimmed_length(std::string_view text) {
  return unicode::char_count(unicode::trim(text));
}

}  // namespace

bool is_first_person(std::string_view text, const Language& language) {
  if (!language.is_english()) return false;
  bool quoted = false;
  std::vector<std::string> words;  // outside quotes; "=" stands as a word of its own
  std::string word;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    word.clear();
  };
  for (unicode::Scalar c : unicode::scalars(text)) {
    // The marks are left out with what they enclose; they do not split words.
    if (is_double_quote(c.value)) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (is_word_char(c.value) || c.value == U'\'' || c.value == U'\u2019') {
      word.append(text.substr(c.offset, c.size));
    } else {
      end_word();
      if (c.value == U'=') words.emplace_back("=");
    }
  }
  end_word();
  // "I" is a symbol (the current in I = V / R), not the pronoun, before a
  // word the pronoun never takes ("I is", "I of amps") and beside "=" or
  // the other capital letters of a formula ("V, I and R").
  const auto letter = [](const std::string& w) {
    return w == "=" || (w.size() == 1 && w[0] >= 'B' && w[0] <= 'Z' && w[0] != 'I');
  };
  const auto symbol = [&](std::size_t i) {
    if (words[i] != "I") return false;
    constexpr std::array<std::string_view, 5> kSymbolNext = {"is", "equals", "of", "stands",
                                                             "means"};
    if (i + 1 < words.size() && std::ranges::find(kSymbolNext, words[i + 1]) != kSymbolNext.end())
      return true;
    const std::size_t from = i < 2 ? 0 : i - 2;
    const std::size_t to = std::min(words.size(), i + 3);
    for (std::size_t j = from; j < to; ++j) {
      if (j != i && letter(words[j])) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (is_first_person_word(words[i]) && !symbol(i)) return true;
  }
  return false;
}

bool contains_phrase_ci(std::string_view text, std::string_view phrase) {
  const std::string needle = compact_match_key(phrase);
  return !needle.empty() && compact_match_key(text).find(needle) != std::string::npos;
}

void dedup_sorted_strings(std::vector<std::string>& strings) {
  const auto repeats = std::ranges::unique(strings);
  strings.erase(repeats.begin(), repeats.end());
}

std::vector<std::string> test_entry_words(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& w : collect_words(text)) {
    std::string lower = unicode::to_lower(w);
    if (is_test_entry_word(lower)) out.push_back(std::move(lower));
  }
  std::ranges::sort(out);
  dedup_sorted_strings(out);
  return out;
}

std::vector<std::string> seo_problems(const writing::Article& article,
                                      std::string_view focus_keyword) {
  std::vector<std::string> out;
  if (compact_match_key(focus_keyword).empty()) return out;
  const std::string_view k = focus_keyword;
  if (!contains_phrase_ci(article.title, k)) {
    out.push_back(fmt::format("the title does not contain the focus keyword \"{}\"", k));
  }
  const std::size_t meta_title = trimmed_length(article.seo.meta_title);
  if (!contains_phrase_ci(article.seo.meta_title, k) || meta_title < 45 || meta_title > 62) {
    out.push_back(fmt::format(
        "the metaTitle must contain the focus keyword and be 50 to 60 characters (it has {})",
        meta_title));
  }
  const std::size_t meta_description = trimmed_length(article.seo.meta_description);
  if (!contains_phrase_ci(article.seo.meta_description, k) || meta_description < 140 ||
      meta_description > 162) {
    out.push_back(
        fmt::format("the metaDescription must contain the focus keyword and be 150 to "
                    "160 characters (it has {})",
                    meta_description));
  }
  // The key ignores spacing, so the intro up to the end of its 100th word is
  // the same test as those words joined.
  std::string_view intro_start = article.intro;
  if (const std::vector<std::string_view> words = util::text_words(article.intro);
      words.size() > kIntroKeywordWords) {
    const std::string_view last = words[kIntroKeywordWords - 1];
    intro_start = intro_start.substr(
        0, static_cast<std::size_t>(last.data() - intro_start.data()) + last.size());
  }
  if (!contains_phrase_ci(intro_start, k) && !contains_phrase_ci(article.summary, k)) {
    out.emplace_back("the focus keyword is not in the first 100 words of the intro");
  }
  return out;
}

bool is_untested_remark(std::string_view text) { return holds_any(text, kUntestedPhrases); }

bool is_speculative_remark(std::string_view text) { return holds_any(text, kSpeculativePhrases); }

bool statement_backed_by_text(const writing::Verdict& verdict, std::string_view text,
                              const Language& language) {
  if (verdict.kind == "price") {
    const std::vector<NumberReading> numbers = read_written_numbers(verdict.statement, language);
    if (!numbers.empty()) return writes_every_number(numbers, text, language);
  }
  const std::vector<std::string> keys = word_keys(verdict.statement);
  if (!keys.empty()) return keys_backed(keys, word_keys(text));
  // "No API." has no word key: only its own words say it, and a statement
  // without letters or digits leaves nothing to say.
  const std::string phrase = normalize_for_match(verdict.statement);
  return phrase.empty() || holds_phrase(normalize_for_match(text), phrase);
}

bool statement_restated_by(const writing::Verdict& verdict, std::string_view text,
                           const Language& language) {
  const std::vector<std::string> keys = word_keys(verdict.statement);
  const std::string phrase = keys.empty() ? normalize_for_match(verdict.statement) : "";
  const auto says_words = [&](bool one_key_is_enough) {
    if (keys.empty()) return !phrase.empty() && holds_phrase(normalize_for_match(text), phrase);
    const std::vector<std::string> text_keys = word_keys(text);
    if (one_key_is_enough) return shared_key_count(keys, text_keys) > 0;
    // A restatement says what the verdict says: all its keys, or all but one
    // in five (said in other words). A step naming the same parts ("Screw
    // both brackets to the studs") leaves out the claim itself ("the shelf
    // holds its load"), however many parts it shares. And it adds at most
    // one key of its own, or half as many as it shares.
    const std::size_t m = shared_key_count(keys, text_keys);
    return 5 * (keys.size() - m) <= keys.size() &&
           2 * (text_keys.size() - m) <= std::max<std::size_t>(2, m);
  };
  if (verdict.kind == "price") {
    // "Step 5 …" shares the number of "$5/month" but does not restate it.
    const std::vector<NumberReading> numbers = read_written_numbers(verdict.statement, language);
    if (!numbers.empty()) return writes_every_number(numbers, text, language) && says_words(true);
  }
  return says_words(false);
}

}  // namespace quillory::text
