#include "text/intro_names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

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

// The phrases that introduce the speaker, per spoken language, written as
// lower-cased word cores with one space between words. Only whole phrases
// that introduce nobody but a person: a bare "am", "im" or "is" is an
// everyday word in German ("am Montag", "im Büro") and elsewhere. The
// languages without letter case name nobody by capitals and have none.
struct TriggerPhrases {
  std::string_view language;
  std::array<std::string_view, 6> phrases;  // the unused ones empty
};

constexpr std::array<TriggerPhrases, 26> kTriggerPhrases = {{
    {"en", {"i'm", "i am", "my name is", "my name's", "this is", "it's"}},
    {"de", {"ich heiße", "ich heisse", "mein name ist"}},
    {"fr", {"je m'appelle", "mon nom est", "mon prénom est"}},
    {"es", {"me llamo", "mi nombre es"}},
    {"it", {"mi chiamo", "il mio nome è"}},
    {"pt", {"me chamo", "meu nome é", "chamo-me"}},
    {"ca", {"em dic", "el meu nom és"}},
    {"nl", {"ik heet", "mijn naam is"}},
    {"sv", {"jag heter", "mitt namn är"}},
    {"da", {"jeg hedder", "mit navn er"}},
    {"no", {"jeg heter", "mitt navn er"}},
    {"fi", {"nimeni on"}},
    {"pl", {"nazywam się", "mam na imię"}},
    {"cs", {"jmenuji se", "jmenuju se"}},
    {"sk", {"volám sa", "moje meno je"}},
    {"sl", {"ime mi je", "moje ime je"}},
    {"hr", {"zovem se", "moje ime je"}},
    {"ro", {"mă numesc", "numele meu este"}},
    {"hu", {"a nevem"}},
    {"tr", {"benim adım", "ismim"}},
    {"ru", {"меня зовут"}},
    {"uk", {"мене звати"}},
    {"bg", {"казвам се", "името ми е"}},
    {"el", {"με λένε", "ονομάζομαι", "το όνομά μου είναι"}},
    {"id", {"nama saya"}},
    {"vi", {"tên tôi là", "tôi tên là"}},
}};
constexpr std::array<std::string_view, 7> kExcludedNameWords = {"The",   "And",   "Guys",   "Coach",
                                                                "Hello", "Today", "Appsumo"};

// Punctuation that closes a clause: a name does not run past it.
bool ends_clause(std::string_view word) {
  return !word.empty() && std::string_view(".!?,;").find(word.back()) != std::string_view::npos;
}

std::span<const std::string_view> trigger_phrases(const Language& language) {
  const auto it = std::ranges::find(kTriggerPhrases, std::string_view(language.code()),
                                    &TriggerPhrases::language);
  if (it == kTriggerPhrases.end()) return {};
  const auto used = std::ranges::find(it->phrases, std::string_view());
  return {it->phrases.begin(), used};
}

// The word's core lower-cased as the phrases are written: the curly
// apostrophe as the straight one, and the dot that root lower-casing leaves
// on a Turkish "İ" dropped ("İsmim" is "ismim").
std::string trigger_form(std::string_view word) {
  std::string out;
  for (unicode::Scalar c : unicode::scalars(lower_core(word))) {
    if (c.value == U'\u0307') continue;
    unicode::append_utf8(out, c.value == U'\u2019' ? U'\'' : c.value);
  }
  return out;
}

// The number of words of the trigger phrase that starts at words[i]; 0 when
// none does. No word of the phrase may end a clause but its last ("I. Am").
std::size_t trigger_at(const std::vector<std::string_view>& words, std::size_t i,
                       std::span<const std::string_view> phrases) {
  std::size_t longest = 0;
  for (std::string_view phrase : phrases) {
    const std::vector<std::string_view> parts = unicode::split_white_space(phrase);
    if (parts.size() <= longest || i + parts.size() > words.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < parts.size() && match; ++k) {
      match = trigger_form(words[i + k]) == parts[k] &&
              (k + 1 == parts.size() || !ends_clause(words[i + k]));
    }
    if (match) longest = parts.size();
  }
  return longest;
}

bool is_name_word(std::string_view core) {
  return !core.empty() && unicode::is_uppercase(unicode::decode_at(core, 0).value) &&
         unicode::char_count(core) >= 3 &&
         std::ranges::find(kExcludedNameWords, core) == kExcludedNameWords.end();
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

NameLists introduced_names(std::string_view opening_text, std::string_view product_name,
                           const Language& language) {
  const std::vector<std::string_view> words = unicode::split_white_space(opening_text);
  const std::span<const std::string_view> phrases = trigger_phrases(language);
  const ProductWords product = product_words(product_name);
  NameLists out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t trigger = trigger_at(words, i, phrases);
    // "So this is; Export works": a trigger that ends its clause names nobody.
    if (trigger == 0 || ends_clause(words[i + trigger - 1])) continue;
    const std::size_t last = i + trigger - 1;  // the trigger's last word
    std::vector<std::string> name;
    for (std::size_t k = last + 1; k < words.size() && k <= last + 3; ++k) {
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
