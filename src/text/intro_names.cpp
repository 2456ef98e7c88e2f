#include "text/intro_names.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "text/keys.hpp"
#include "text/names.hpp"
#include "text/strings.hpp"
#include "text/word_core.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// A list title's count stands among its first words.
constexpr std::size_t kCountWords = 4;

constexpr std::array<std::string_view, 9> kTriggerWords = {"am",   "im",   "is",   "i'm", "its",
                                                           "it's", "this", "name", "here"};
constexpr std::array<std::string_view, 7> kExcludedNameWords = {"The",   "And",   "Guys",   "Coach",
                                                                "Hello", "Today", "Appsumo"};

bool is_trigger(std::string_view word) {
  return std::ranges::find(kTriggerWords, lower_core(word)) != kTriggerWords.end();
}

bool is_name_word(std::string_view core) {
  return !core.empty() && unicode::is_uppercase(unicode::decode_at(core, 0).value) &&
         unicode::char_count(core) >= 3 &&
         std::ranges::find(kExcludedNameWords, core) == kExcludedNameWords.end();
}

// Punctuation that closes a clause: a name does not run past it.
bool ends_clause(std::string_view word) {
  return !word.empty() && std::string_view(".!?,;").find(word.back()) != std::string_view::npos;
}

// The lower-cased word cores of the product name and the keys that name
// the product: the whole name's and each word's.
struct ProductWords {
  std::vector<std::string> words;
  std::vector<std::string> keys;
};

ProductWords product_words(std::string_view product_name) {
  ProductWords out;
  for (std::string_view w : unicode::split_white_space(product_name)) {
    if (std::string core = lower_core(w); !core.empty()) out.words.push_back(std::move(core));
    out.keys.push_back(compact_match_key(w));
  }
  out.keys.push_back(compact_match_key(product_name));
  return out;
}

bool names_the_product(const std::vector<std::string>& name, const ProductWords& product) {
  if (product.words.empty()) return false;
  for (const std::string& word : name) {
    if (std::ranges::find(product.words, unicode::to_lower(word)) != product.words.end()) {
      return true;
    }
  }
  return std::ranges::find(product.keys, compact_match_key(join_strings(name, ""))) !=
         product.keys.end();
}

// A list count: one or two ASCII digits, nothing else.
bool is_count_word(std::string_view word) {
  return !word.empty() && word.size() <= 2 &&
         std::ranges::all_of(word, [](char c) { return c >= '0' && c <= '9'; });
}

// The first count word among words[from, to).
std::optional<std::size_t> first_count_word(const std::vector<std::string>& words, std::size_t from,
                                            std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (is_count_word(words[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

NameLists introduced_names(std::string_view opening_text, std::string_view product_name) {
  const std::vector<std::string_view> words = unicode::split_white_space(opening_text);
  const ProductWords product = product_words(product_name);
  NameLists out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // "Just click here. Then …": a trigger that ends its clause names nobody.
    if (!is_trigger(words[i]) || ends_clause(words[i])) continue;
    std::vector<std::string> name;
    for (std::size_t k = i + 1; k < words.size() && k <= i + 3; ++k) {
      const std::string_view core = word_core(words[k]);
      if (!is_name_word(core)) break;
      name.emplace_back(core);
      if (ends_clause(words[k])) break;
    }
    if (name.empty() || names_the_product(name, product)) continue;
    if (std::ranges::find(out, name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}

std::string set_leading_count(std::string_view text, uint64_t count) {
  std::vector<std::string> words;
  for (std::string_view w : unicode::split_white_space(text)) words.emplace_back(w);
  const std::size_t look = std::min<std::size_t>(words.size(), kCountWords);
  std::optional<std::size_t> at;
  if (const std::size_t head = unicode::split_white_space(title_head(text)).size();
      head < words.size()) {
    // A title with a tail: the count after the name ("iPhone 15 Pro: 7
    // Hidden Features"), else the first ("Top 7 Ways to Edit Faster |
    // Acme", where the head is the list's own title).
    at = first_count_word(words, head, look);
    if (!at) at = first_count_word(words, 0, look);
  } else {
    // A name followed only by generic words ("iPhone 15 Pro Review") keeps
    // the numbers after its first word; a title that is all name holds no
    // product name.
    const std::size_t name_words = unicode::split_white_space(strip_title_tail(text)).size();
    const std::size_t name_end = name_words < words.size() ? name_words : 0;
    at = first_count_word(words, 0, std::min<std::size_t>(look, 1));
    if (!at) at = first_count_word(words, std::max<std::size_t>(name_end, 1), look);
  }
  if (!at) return std::string(text);
  words[*at] = std::to_string(count);
  return join_strings(words, " ");
}

}  // namespace quillory::text
