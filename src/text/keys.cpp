#include "text/keys.hpp"

#include <algorithm>
#include <array>
#include <optional>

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

// Korean writes its particles and endings onto the word before them
// ("가격은", "무료입니다", "지원하지"). A word's stem is what stays when the
// longest of them is cut off, as long as two syllables stay, so "가격은"
// and "가격이" key as "가격" and "결과" keeps its last syllable.
constexpr std::array<std::u32string_view, 43> kHangulParticles = {
    U"에서는", U"에서도", U"으로는", U"으로도", U"에게서", U"까지는", U"부터는", U"에게는",
    U"한테는", U"이라는", U"라는",   U"에서",   U"에게",   U"한테",   U"으로",   U"까지",
    U"부터",   U"보다",   U"처럼",   U"마다",   U"조차",   U"이나",   U"이랑",   U"과의",
    U"와의",   U"에는",   U"에도",   U"로는",   U"은",     U"는",     U"이",     U"가",
    U"을",     U"를",     U"에",     U"의",     U"도",     U"로",     U"와",     U"과",
    U"만",     U"나",     U"랑"};
// The endings of a noun used as a predicate: the copula ("무료입니다") and
// the verbs made with 하다 and 되다 ("지원합니다", "사용할", "제공됩니다").
constexpr std::array<std::u32string_view, 45> kNounPredicateEndings = {
    U"이었습니다", U"였습니다", U"했습니다", U"되었습니다", U"됐습니다", U"입니다", U"입니까",
    U"인가요",     U"이에요",   U"예요",     U"이었다",     U"였다",     U"이다",   U"이며",
    U"이고",       U"이지만",   U"인데",     U"인",         U"합니다",   U"하세요", U"했어요",
    U"해요",       U"한다",     U"했다",     U"하는",       U"하고",     U"하며",   U"하지",
    U"하면",       U"하여",     U"해서",     U"하기",       U"할",       U"한",     U"됩니다",
    U"돼요",       U"된다",     U"되는",     U"되고",       U"되지",     U"되며",   U"된",
    U"될",         U"하려면",   U"하도록"};

bool ends_with(std::u32string_view word, std::u32string_view end) {
  return word.size() > end.size() && word.ends_with(end);
}

// The word with the longest listed ending cut off when two or more
// characters stay; the word itself otherwise.
template <std::size_t N>
std::u32string_view cut_longest(std::u32string_view word,
                                const std::array<std::u32string_view, N>& endings) {
  std::size_t cut = 0;
  for (std::u32string_view end : endings) {
    if (end.size() > cut && word.size() >= end.size() + 2 && word.ends_with(end)) cut = end.size();
  }
  return word.substr(0, word.size() - cut);
}

// The Korean stem a word is keyed by, or nothing for a verb or adjective
// form ("있습니다", "빠릅니다", "없어요"), whose endings every text shares.
std::optional<std::string> hangul_stem(std::string_view word) {
  const std::u32string chars = unicode::decode(word);
  std::u32string_view w = chars;
  if (w.empty() || !unicode::is_hangul(w.back())) return std::string(word);
  const std::u32string_view noun = cut_longest(w, kNounPredicateEndings);
  if (noun.size() < w.size()) return unicode::encode(noun);
  if (w.size() >= 3 && (ends_with(w, U"니다") || ends_with(w, U"요"))) return std::nullopt;
  return unicode::encode(cut_longest(w, kHangulParticles));
}

bool all_hangul(std::string_view word) {
  return std::ranges::all_of(unicode::scalars(word),
                             [](unicode::Scalar c) { return unicode::is_hangul(c.value); });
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
      const std::optional<std::string> stem = hangul_stem(piece);
      if (!stem) continue;
      // A Korean stem of two syllables carries what a word of four letters does.
      if (!stem->empty() && all_hangul(*stem) && unicode::char_count(*stem) >= 2) {
        keys.push_back(util::take_chars(*stem, 5));
      } else {
        add(*stem);
      }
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
