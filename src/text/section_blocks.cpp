#include "text/section_blocks.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/numbers.hpp"
#include "text/section_cleanup.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "text/terms.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::array<std::string_view, 23> kConnectives = {"however",
                                                           "additionally",
                                                           "moreover",
                                                           "furthermore",
                                                           "despite",
                                                           "instead",
                                                           "also,",
                                                           "thus",
                                                           "therefore",
                                                           "these ",
                                                           "those ",
                                                           "they ",
                                                           "this ",
                                                           "such ",
                                                           "for instance",
                                                           "for example",
                                                           "in addition",
                                                           "as a result",
                                                           "on the other hand",
                                                           "overall",
                                                           "meanwhile",
                                                           "similarly",
                                                           "consequently"};

}  // namespace

std::vector<Block> pass_texts(std::vector<Block> blocks, const TextPass& pass) {
  std::vector<Block> out;
  out.reserve(blocks.size());
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      p->text = pass(p->text);
      if (p->text.empty()) continue;
    } else if (auto* l = std::get_if<List>(&block)) {
      std::vector<std::string> items;
      for (const std::string& item : l->items) {
        std::string t = pass(item);
        if (!t.empty()) items.push_back(std::move(t));
      }
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    out.push_back(std::move(block));
  }
  return out;
}

namespace {

// Step 1: the leak and echo filter, then clean_heading on what stays.
std::vector<Block> drop_leaks_and_echoes(std::vector<Block> blocks, std::string_view screen_text) {
  const auto bad = [&](std::string_view t) {
    return is_prompt_leak(t) || echoes_screen_text(t, screen_text);
  };
  std::vector<Block> out;
  for (Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      if (bad(p->text)) continue;
    } else if (auto* h = std::get_if<Heading>(&block)) {
      if (bad(h->text)) continue;
      h->text = clean_heading(h->text);
    } else if (const auto* l = std::get_if<List>(&block)) {
      if (std::ranges::any_of(l->items, [](const std::string& i) { return is_prompt_leak(i); }) ||
          echoes_screen_text(join_strings(l->items, " "), screen_text)) {
        continue;
      }
    }
    out.push_back(std::move(block));
  }
  return pass_texts(std::move(out), [](std::string_view t) { return clean_heading(t); });
}

bool quote_outside(const Block& block, int64_t from_ms, int64_t to_ms) {
  const auto* q = std::get_if<Quote>(&block);
  return q != nullptr && (q->timestamp_ms < from_ms || q->timestamp_ms > to_ms);
}

bool quote_from_screen(const Block& block, const WordSet& screen) {
  const auto* q = std::get_if<Quote>(&block);
  if (q == nullptr) return false;
  const WordSet t = word_trigrams(q->text);
  return !t.empty() &&
         static_cast<double>(shared_count(t, screen)) / static_cast<double>(t.size()) >= 0.5;
}

// Step 8: the term passes.
std::vector<Block> run_term_passes(std::vector<Block> blocks, const TermContext& context,
                                   int64_t from_ms, int64_t to_ms, const Language& language) {
  const auto respell = [&](std::string_view t) {
    return replace_phrase_pairs(t, context.proper_terms, context.transcript_words,
                                context.screen_words);
  };
  for (Block& block : blocks) {
    if (auto* h = std::get_if<Heading>(&block)) h->text = respell(h->text);
  }
  return pass_texts(std::move(blocks), [&](std::string_view t) {
    std::string s = context.names.empty() ? std::string(t)
                                          : drop_presenter_references(t, context.names, language);
    s = drop_repeated_ngram_sentences(s, context.phrases, language);
    s = respell(s);
    return align_section_terms(context, s, from_ms, to_ms);
  });
}

}  // namespace

CleanedBlocks clean_section_blocks(const TermContext& context, std::vector<Block> blocks,
                                   const SectionMaterial& m, const Language& language) {
  blocks = drop_leaks_and_echoes(std::move(blocks), m.screen_text);
  blocks = clean_block_texts(std::move(blocks), m.heading);
  std::erase_if(blocks, [&](const Block& b) { return quote_outside(b, m.from_ms, m.to_ms); });
  WordSet screen =
      word_trigrams(join_strings(screen_texts_in_range(m.frames, m.from_ms, m.to_ms), " . "));
  const WordSet transcript =
      word_trigrams(join_strings(segment_texts_in_range(m.segments, m.from_ms, m.to_ms), " "));
  blocks = pass_texts(std::move(blocks), [&](std::string_view t) {
    return drop_quote_restatements(t, screen, transcript, language);
  });
  std::erase_if(blocks, [&](const Block& b) { return quote_from_screen(b, screen); });
  blocks = run_term_passes(std::move(blocks), context, m.from_ms, m.to_ms, language);
  return {std::move(blocks), std::move(screen)};
}

std::vector<std::string> paragraph_sentences(std::span<const Block> blocks,
                                             const Language& language) {
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::ranges::move(split_sentences(p->text, language), std::back_inserter(out));
    } else if (const auto* l = std::get_if<List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    }
  }
  return out;
}

UnknownNumbers drop_unknown_number_sentences(std::vector<Block> blocks, const NumberCheck& known,
                                             const Language& language) {
  UnknownNumbers out;
  SentenceNumbers flagged;
  std::vector<std::string> values;  // of out.numbers
  const std::vector<std::string> sentences = paragraph_sentences(blocks, language);
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    for (NumberReading& n : read_written_numbers(sentences[i], language)) {
      if (known(n)) continue;
      flagged.insert(i + 1);
      if (std::ranges::find(values, n.value) != values.end()) continue;
      values.push_back(std::move(n.value));
      out.numbers.push_back(std::move(n.written));
    }
  }
  out.removed = flagged.size();
  out.blocks = flagged.empty() ? std::move(blocks)
                               : filter_paragraph_sentences(std::move(blocks), flagged, language);
  return out;
}

std::string unknown_numbers_warning(const UnknownNumbers& dropped) {
  if (dropped.removed == 0) return {};
  return std::to_string(dropped.removed) +
         " sentence(s) were removed because the video never gives these numbers: " +
         join_strings(dropped.numbers, ", ") + ".";
}

std::vector<Block> drop_unknown_numbers_with_warning(std::vector<Block> blocks,
                                                     const NumberSet& known,
                                                     const Language& language,
                                                     std::vector<std::string>& warnings) {
  UnknownNumbers dropped = drop_unknown_number_sentences(
      std::move(blocks), [&](const NumberReading& n) { return known.knows(n); }, language);
  if (dropped.removed > 0) warnings.push_back(unknown_numbers_warning(dropped));
  return std::move(dropped.blocks);
}

std::vector<Block> filter_paragraph_sentences(std::vector<Block> blocks,
                                              const SentenceNumbers& numbers,
                                              const Language& language) {
  uint64_t counter = 0;
  std::vector<Block> kept;
  for (Block& block : blocks) {
    if (auto* p = std::get_if<Paragraph>(&block)) {
      std::vector<std::string> sentences;
      for (std::string& s : split_sentences(p->text, language)) {
        if (!numbers.contains(++counter)) sentences.push_back(std::move(s));
      }
      if (sentences.empty()) continue;
      p->text = join_sentences(sentences);
    } else if (auto* l = std::get_if<List>(&block)) {
      std::vector<std::string> items;
      for (std::string& item : l->items) {
        if (!numbers.contains(++counter)) items.push_back(std::move(item));
      }
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    kept.push_back(std::move(block));
  }
  std::vector<Block> out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (std::holds_alternative<Heading>(kept[i])) {
      const Block* next = i + 1 < kept.size() ? &kept[i + 1] : nullptr;
      if (next == nullptr || std::holds_alternative<Figure>(*next) ||
          std::holds_alternative<Heading>(*next)) {
        continue;
      }
    }
    out.push_back(std::move(kept[i]));
  }
  return out;
}

bool opens_with_connective(const writing::ArticleSection& section, std::size_t findings) {
  if (findings != 0) return true;
  return std::ranges::any_of(section.blocks, [](const Block& block) {
    const auto* p = std::get_if<Paragraph>(&block);
    if (p == nullptr) return false;
    const std::string low = unicode::to_lower(unicode::trim(p->text));
    return std::ranges::any_of(kConnectives,
                               [&](std::string_view c) { return low.starts_with(c); });
  });
}

}  // namespace quillory::text
