/*
 * Flattens the paragraphs and list items of the sections into one run of units, marks each later
 * sentence that repeats an earlier one, then rebuilds the blocks from what is left. The units are
 * matched back to their blocks by position alone: one cursor runs through all sections, so
 * build_units and rebuild_blocks must visit paragraphs and list items in the same order. Marking
 * works across section borders, and a repeat may rewrite a sentence in an earlier unit, so
 * rebuilding starts only when marking is done. The stand-by heading is made separately and shares
 * no state with this.
 */
#include "text/repeats.hpp"

#include <algorithm>
#include <cstddef>

#include "text/keys.hpp"
#include "text/sentences.hpp"
#include "text/word_core.hpp"
#include "text/words.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// Shorter sentences are neither removed nor remembered, so a later sentence is not compared with
// them either.
constexpr std::size_t kMinRepeatWords = 5;
constexpr std::size_t kHeadingWords = 9;

// A paragraph (its sentences) or one list item (one sentence).
struct TextUnit {
  bool list_item = false;
  std::size_t section = 0;
  std::size_t block = 0;
  std::vector<std::string> sentences;
  // Runs parallel to sentences; entries are marked instead of erased so that the indices held in
  // SeenSentence stay valid.
  std::vector<bool> removed;
};

// A kept sentence, found again by its indices so that its wording can be replaced. The two sets
// must describe the wording that stands there now.
struct SeenSentence {
  std::size_t unit = 0;
  std::size_t sentence = 0;
  WordSet trigrams;
  WordSet words;  // every word, lower-cased
};

WordSet all_words(std::string_view sentence) {
  WordSet out;
  for (std::string& w : collect_words(unicode::to_lower(sentence))) out.insert(std::move(w));
  return out;
}

// Whether one of the two says nothing the other does not: parallel
// sentences share a frame ("d is the number of days", "h is the number of
// hours") but each adds words of its own.
bool one_holds_the_other(const WordSet& a, const WordSet& b) {
  // With sets of equal size the test passes only when both hold the same words; an empty set is
  // held by any other.
  const WordSet& small = a.size() <= b.size() ? a : b;
  const WordSet& large = a.size() <= b.size() ? b : a;
  return std::ranges::all_of(small, [&](const std::string& w) { return large.contains(w); });
}

std::vector<TextUnit> build_units(const std::vector<ArticleSection>& sections,
                                  const Language& language) {
  std::vector<TextUnit> units;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::vector<Block>& blocks = sections[s].blocks;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (const auto* p = std::get_if<Paragraph>(&blocks[b])) {
        std::vector<std::string> sentences = split_sentences(p->text, language);
        const std::size_t n = sentences.size();
        // A paragraph gets its unit even when it has no sentences, because rebuild_blocks takes
        // exactly one unit for each paragraph. The count is read before the sentences are moved
        // away.
        units.push_back({false, s, b, std::move(sentences), std::vector<bool>(n, false)});
      } else if (const auto* l = std::get_if<List>(&blocks[b])) {
        for (const std::string& item : l->items) units.push_back({true, s, b, {item}, {false}});
      }
    }
  }
  return units;
}

// The first earlier sentence sharing at least half of the smaller set of
// trigrams, where one of the two holds every word of the other.
SeenSentence* find_match(std::vector<SeenSentence>& seen, const WordSet& trigrams,
                         const WordSet& words) {
  for (SeenSentence& entry : seen) {
    // Measured against the smaller set, so a short sentence inside a long one still counts: sets
    // of 5 and 12 trigrams sharing 3 give 3/5 = 0.6 and pass, sharing 2 gives 0.4 and fails. A
    // sentence without trigrams is skipped, which also avoids dividing by zero.
    const std::size_t m = std::min(entry.trigrams.size(), trigrams.size());
    if (m == 0) continue;
    if (static_cast<double>(shared_count(entry.trigrams, trigrams)) / static_cast<double>(m) >=
            0.5 &&
        one_holds_the_other(entry.words, words)) {
      return &entry;
    }
  }
  return nullptr;
}

void mark_repeats(std::vector<TextUnit>& units) {
  std::vector<SeenSentence> seen;
  for (std::size_t u = 0; u < units.size(); ++u) {
    for (std::size_t i = 0; i < units[u].sentences.size(); ++i) {
      const std::string& sentence = units[u].sentences[i];
      if (alnum_word_count(sentence) < kMinRepeatWords) continue;
      WordSet trigrams = word_trigrams(sentence);
      WordSet words = all_words(sentence);
      // Removing this sentence would leave the pronoun that opens the next one pointing at
      // something else.
      const bool next_points_back = !units[u].list_item && i + 1 < units[u].sentences.size() &&
                                    starts_with_pronoun(units[u].sentences[i + 1]);
      SeenSentence* match = find_match(seen, trigrams, words);
      // The match points into seen, and push_back may move the entries, so it must not be used
      // after this branch.
      if (match == nullptr || next_points_back) {
        seen.push_back({u, i, std::move(trigrams), std::move(words)});
        continue;
      }
      // The earlier place keeps the longer wording, and its sets change with it so that later
      // sentences are compared with the text that really stands there. At equal length the earlier
      // wording stays.
      std::string& earlier = units[match->unit].sentences[match->sentence];
      if (unicode::char_count(sentence) > unicode::char_count(earlier)) {
        earlier = sentence;
        match->trigrams = std::move(trigrams);
        match->words = std::move(words);
      }
      units[u].removed[i] = true;
    }
  }
}

std::vector<std::string> kept_sentences(const TextUnit& unit) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < unit.sentences.size(); ++i) {
    if (!unit.removed[i]) out.push_back(unit.sentences[i]);
  }
  return out;
}

// The blocks of section `s` with its paragraphs and lists rebuilt from the
// units, which follow the blocks in order.
std::vector<Block> rebuild_blocks(const std::vector<Block>& blocks, std::size_t s,
                                  const std::vector<TextUnit>& units, std::size_t& next_unit) {
  std::vector<Block> out;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (std::holds_alternative<Paragraph>(blocks[b])) {
      const std::string text = join_sentences(kept_sentences(units[next_unit++]));
      if (!text.empty()) out.push_back(Paragraph{text});
    } else if (std::holds_alternative<List>(blocks[b])) {
      List list;
      // An empty list has no units, so the cursor may already stand on a later block. The section
      // is compared too, because the next section can have a list at the same block index.
      while (next_unit < units.size() && units[next_unit].section == s &&
             units[next_unit].block == b) {
        const TextUnit& item = units[next_unit++];
        if (!item.removed[0]) list.items.push_back(item.sentences[0]);
      }
      if (!list.items.empty()) out.push_back(std::move(list));
    } else {
      out.push_back(blocks[b]);
    }
  }
  return out;
}

}  // namespace

void drop_repeated_article_sentences(std::vector<ArticleSection>& sections,
                                     const Language& language) {
  std::vector<TextUnit> units = build_units(sections, language);
  mark_repeats(units);
  // Carried from section to section; starting again at zero would give later sections the text of
  // the first.
  std::size_t next_unit = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    sections[s].blocks = rebuild_blocks(sections[s].blocks, s, units, next_unit);
  }
}

std::optional<std::string> heading_from_first_paragraph(const std::vector<Block>& blocks,
                                                        const Language& language) {
  for (const Block& block : blocks) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (p == nullptr) continue;
    const std::vector<std::string> sentences = split_sentences(p->text, language);
    if (sentences.empty()) continue;
    std::vector<std::string_view> words = util::text_words(sentences[0]);
    if (words.size() < 3) return std::nullopt;
    if (words.size() > kHeadingWords) words.resize(kHeadingWords);
    // Words cut from one white-space piece (Chinese, Japanese) touch and
    // stay together; the others are joined with one space.
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The words are views into the first sentence, so one ending at the address where the next
      // begins means that nothing stood between them.
      if (i > 0 && words[i - 1].data() + words[i - 1].size() != words[i].data()) joined += ' ';
      joined += words[i];
    }
    std::u32string chars = unicode::decode(joined);
    while (!chars.empty() && !is_word_char(chars.back())) chars.pop_back();
    // A sentence made only of non-word characters gives an empty string, not nullopt; callers must
    // tell the two apart.
    if (chars.empty()) return std::string();
    std::u32string head = unicode::upper_char(chars[0]);
    return unicode::encode(head + chars.substr(1));
  }
  return std::nullopt;
}

}  // namespace quillory::text
