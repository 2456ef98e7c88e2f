/*
 * Numbers a section's sentences and removes chosen ones by number. Both functions must split and
 * count alike, so the filter needs the same blocks and language the numbers were made from, or a
 * number would hit another sentence. Filtering takes two passes: sentences and items first, then
 * headings left without content.
 */
#include "text/section_sentences.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "text/sentences.hpp"

namespace quillory::text {

std::vector<std::string> paragraph_sentences(std::span<const Block> blocks,
                                             const Language& language) {
  std::vector<std::string> out;
  for (const Block& block : blocks) {
    if (const auto* p = std::get_if<Paragraph>(&block)) {
      std::ranges::move(split_sentences(p->text, language), std::back_inserter(out));
    } else if (const auto* l = std::get_if<List>(&block)) {
      // An item takes one number even when it holds several sentences.
      out.insert(out.end(), l->items.begin(), l->items.end());
    }
  }
  return out;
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
        // The counter moves for dropped sentences too, and runs on across blocks: after a
        // paragraph of three sentences, the first list item is number 4.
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
      // Looks ahead in `kept`, whose next block has not been moved from yet. Of two headings in a
      // row before a paragraph, the first goes and the second stays.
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

}  // namespace quillory::text
