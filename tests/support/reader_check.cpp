/*
 * Compares the texts of one article with each other and with the given terms, and gathers one
 * sentence per fault. reader_faults() makes a ReaderCheck, runs its checks over the sections and
 * takes the faults out at the end. The checks turn sentences and items into words or keys through
 * two ReaderText objects, one that drops the names and one that keeps them, and append to the
 * shared faults_. Fixed lists are left out of the repeated sentences, the steps and the numbers,
 * while the list, quote and heading checks read them too.
 */
#include "support/reader_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>
#include <variant>

#include "support/reader_text.hpp"
#include "text/numbers.hpp"

namespace quillory::testing {
namespace {

using writing::ArticleSection;
using writing::Block;

constexpr std::size_t kFewestRepeatedWords = 4;
constexpr std::size_t kFewestQuoteWords = 4;
constexpr double kQuoteShare = 0.8;
constexpr std::size_t kFewestHeadingWords = 3;
constexpr std::size_t kCutHeadingWords = 5;

bool is_fixed_list(const ArticleSection& s) { return s.id.starts_with("x-"); }

// Counts blocks from one, of whatever kind, so index 0 is "block 1". body_repeats() compares these
// places to tell whether two items belong to one list, so two blocks must not share a place.
std::string block_place(const ArticleSection& s, std::size_t index) {
  return fmt::format("section {} block {}", s.id, index + 1);
}

struct Entry {
  std::string where;
  std::string text;
  bool item = false;  // a list's item: the items of one list are compared by items_alike
};

struct ListEntry {
  std::string where;
  const writing::List* list;
};

// Serves one article. Each check only adds to faults_, so their order settles just the order of
// the faults, but take() moves the list out and has to come last.
class ReaderCheck {
 public:
  ReaderCheck(const writing::Article& article, const ReaderTerms& terms)
      : folded_(article.language, terms.names), plain_(article.language, {}) {}

  void lists(const std::vector<ArticleSection>& sections) {
    std::vector<ListEntry> all;
    for (const ArticleSection& s : sections) {
      for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        if (const auto* l = std::get_if<writing::List>(&s.blocks[b])) {
          items_alike(block_place(s, b), *l);
          all.push_back({block_place(s, b), l});
        }
      }
    }
    for (std::size_t b = 0; b < all.size(); ++b) {
      for (std::size_t a = 0; a < b; ++a) {
        // Each list is held against the ones before it and reported once, against the first it
        // matches. A match means both lists have at least two items, so front() below has
        // something to return.
        if (!repeats_list(*all[a].list, *all[b].list)) continue;
        fault("{} repeats the list of {}: {}", all[b].where, all[a].where,
              all[b].list->items.front());
        break;
      }
    }
  }

  void body_repeats(const std::vector<ArticleSection>& sections) {
    std::vector<Entry> entries;
    for (const ArticleSection& s : sections) {
      if (is_fixed_list(s)) continue;
      for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        if (std::holds_alternative<writing::Heading>(s.blocks[b])) continue;  // see headings()
        const bool item = std::holds_alternative<writing::List>(s.blocks[b]);
        for (std::string& text : block_sentences(s.blocks[b]))
          entries.push_back({block_place(s, b), std::move(text), item});
      }
    }
    std::vector<std::string> keys;
    for (const Entry& e : entries) keys.push_back(folded_.key(e.text));
    for (std::size_t j = 0; j < entries.size(); ++j) {
      // The count is taken after folding: names are gone and a spoken number is one word, so in
      // English "Pay one hundred and twenty dollars" has three words, pay, 120 and dollars, and is
      // passed over.
      if (folded_.words(entries[j].text).size() < kFewestRepeatedWords) continue;
      for (std::size_t i = 0; i < j; ++i) {
        // Two items of one list are already reported by items_alike(); without this they would be
        // named twice.
        const bool same_list =
            entries[i].item && entries[j].item && entries[i].where == entries[j].where;
        if (keys[i] != keys[j] || same_list) continue;
        fault("{} says again what {} says: {}", entries[j].where, entries[i].where,
              entries[j].text);
        break;
      }
    }
  }

  void quotes(const ArticleSection& s) {
    for (std::size_t q = 0; q < s.blocks.size(); ++q) {
      const auto* quote = std::get_if<writing::Quote>(&s.blocks[q]);
      if (quote == nullptr) continue;
      for (std::size_t p : {q - 1, q + 1}) {
        if (p >= s.blocks.size()) continue;  // q - 1 wraps round at the first block
        const auto* paragraph = std::get_if<writing::Paragraph>(&s.blocks[p]);
        if (paragraph == nullptr) continue;
        for (const std::string& sentence : plain_.sentences(paragraph->text)) {
          if (!says_quote(quote->text, sentence)) continue;
          fault("{} says again the quote of block {}: {}", block_place(s, p), q + 1, sentence);
          break;
        }
      }
    }
  }

  void headings(const ArticleSection& s) {
    // The sentences come from all paragraphs of the section, so a heading inside it is also held
    // against text that stands before it.
    std::vector<std::string> sentences;
    for (const Block& block : s.blocks) {
      if (const auto* p = std::get_if<writing::Paragraph>(&block)) {
        for (std::string& sentence : plain_.sentences(p->text))
          sentences.push_back(std::move(sentence));
      }
    }
    heading_start(fmt::format("section {} heading", s.id), s.heading, sentences);
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
      if (const auto* h = std::get_if<writing::Heading>(&s.blocks[b]))
        heading_start(block_place(s, b), h->text, sentences);
    }
  }

  void steps(const std::vector<ArticleSection>& sections, const ReaderTerms& terms) {
    // Both sides are keys with a space at each end, so a step matches whole words only: "app" is
    // not found in "apple". Sentences are parted by the same single space as words, so a match may
    // run across a sentence end.
    const std::string body = body_key(sections);
    const auto holds = [&](const std::string& text) {
      return body.find(" " + plain_.key(text) + " ") != std::string::npos;
    };
    for (std::size_t i = 0; i < terms.steps.size(); ++i) {
      if (!holds(terms.steps[i]))
        fault("step {} of the video's procedure is not in the body: {}", i + 1, terms.steps[i]);
    }
    for (const std::string& detail : terms.details) {
      if (!holds(detail))
        fault("the body leaves out a detail of the video's procedure: {}", detail);
    }
  }

  // A number the video never gives, in the words of a good model's reply,
  // is one the program should have kept out.
  void numbers(const writing::Article& article, const ReaderTerms& terms) {
    if (terms.said.empty()) return;
    std::vector<SaidLine> said;
    for (const std::string& text : terms.said) said.push_back({text, 0});
    // Two languages are in play: what was said and shown is read in the video's, the article's
    // sentences in its own, since number words differ between them.
    const text::Language spoken(terms.said_language);
    const text::TextIndex known = text::add_numbers_of_texts(
        text::numbers_said_in_transcript(said, spoken), terms.shown, spoken);
    const text::Language written(article.language);
    for (const ArticleSection& s : article.sections) {
      if (is_fixed_list(s)) continue;
      for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        for (const std::string& text : block_sentences(s.blocks[b])) {
          for (const text::NumberReading& n : text::unknown_numbers(text, known.numbers, written))
            fault("{} gives {}, a number the video never says or shows: {}", block_place(s, b),
                  n.written, text);
        }
      }
    }
  }

  std::vector<std::string> take() { return std::move(faults_); }

 private:
  struct SaidLine {
    std::string text;
    int64_t start_ms = 0;
  };

  // The body's headings, sentences and items as keys between spaces.
  std::string body_key(const std::vector<ArticleSection>& sections) const {
    std::string body = " ";
    for (const ArticleSection& s : sections) {
      if (is_fixed_list(s)) continue;
      body += plain_.key(s.heading) + " ";
      for (const Block& block : s.blocks) {
        for (const std::string& text : block_sentences(block)) body += plain_.key(text) + " ";
      }
    }
    return body;
  }

  // The sentences of a paragraph, a quote or a heading, or a list's items.
  std::vector<std::string> block_sentences(const Block& block) const {
    if (const auto* p = std::get_if<writing::Paragraph>(&block)) return plain_.sentences(p->text);
    if (const auto* l = std::get_if<writing::List>(&block)) return l->items;
    if (const auto* h = std::get_if<writing::Heading>(&block)) return {h->text};
    if (const auto* q = std::get_if<writing::Quote>(&block)) return {q->text};
    // A figure gives nothing, so its caption takes no part in these checks.
    return {};
  }

  // Each item's key is looked up among the keys before it, and the first match is named. With
  // items A, B, A the third finds index 0 and the fault speaks of items 1 and 3. Items made only
  // of names have empty keys, which would all look equal, so they are skipped.
  void items_alike(const std::string& where, const writing::List& list) {
    std::vector<std::string> keys;
    for (std::size_t j = 0; j < list.items.size(); ++j) {
      keys.push_back(folded_.key(list.items[j]));
      const auto first = std::find(keys.begin(), keys.end() - 1, keys.back());
      if (keys.back().empty() || first == keys.end() - 1) continue;
      fault("{} items {} and {} say the same: {}", where, first - keys.begin() + 1, j + 1,
            list.items[j]);
    }
  }

  bool repeats_list(const writing::List& a, const writing::List& b) const {
    if (a.items.size() < 2 || b.items.size() < 2) return false;
    const writing::List& shorter = a.items.size() <= b.items.size() ? a : b;
    const writing::List& longer = a.items.size() <= b.items.size() ? b : a;
    std::set<std::string> keys;
    for (const std::string& item : longer.items) keys.insert(folded_.key(item));
    return std::ranges::all_of(
        shorter.items, [&](const std::string& item) { return keys.contains(folded_.key(item)); });
  }

  bool says_quote(const std::string& quote, const std::string& sentence) const {
    const std::vector<std::string> quote_words = folded_.words(quote);
    if (quote_words.size() < kFewestQuoteWords) return false;
    const std::vector<std::string> words = folded_.words(sentence);
    // A multiset pairs each word of the quote with one of the sentence's own: if the quote has
    // "the" twice and the sentence once, only one counts as found.
    std::multiset<std::string> left(words.begin(), words.end());
    std::size_t found = 0;
    for (const std::string& w : quote_words) {
      if (auto at = left.find(w); at != left.end()) {
        left.erase(at);
        ++found;
      }
    }
    // A quote of five words needs four of them in the sentence; one of four needs all, as four
    // fifths of it is 3.2.
    return static_cast<double>(found) >= kQuoteShare * static_cast<double>(quote_words.size());
  }

  void heading_start(const std::string& where, const std::string& heading,
                     const std::vector<std::string>& sentences) {
    const std::vector<std::string> head = plain_.words(heading);
    if (head.size() < kFewestHeadingWords) return;
    for (const std::string& sentence : sentences) {
      const std::vector<std::string> words = plain_.words(sentence);
      // The size is tested first because std::equal() reads as many words from the sentence as the
      // heading has.
      if (words.size() < head.size() || !std::equal(head.begin(), head.end(), words.begin()))
        continue;
      // With "Open the app" as heading, the sentence "Open the app." is a fault and "Open the app
      // first." is not; from five words on, a sentence that merely begins so is one.
      if (head.size() < kCutHeadingWords && head.size() != words.size()) continue;
      fault("{} is the start of a sentence of its section: \"{}\" / \"{}\"", where, heading,
            sentence);
      return;
    }
  }

  template <typename... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) {
    faults_.push_back(fmt::format(format, std::forward<Args>(args)...));
  }

  ReaderText folded_;  // past the names
  ReaderText plain_;
  std::vector<std::string> faults_;
};

}  // namespace

std::vector<std::string> reader_faults(const writing::Article& article, const ReaderTerms& terms) {
  ReaderCheck check(article, terms);
  check.lists(article.sections);
  check.body_repeats(article.sections);
  for (const ArticleSection& s : article.sections) {
    check.quotes(s);
    check.headings(s);
  }
  check.steps(article.sections, terms);
  check.numbers(article, terms);
  return check.take();
}

}  // namespace quillory::testing
