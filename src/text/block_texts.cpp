/*
 * Walks a section's variant blocks either to read their texts or to rewrite them. Reading hands
 * out views that borrow from the blocks; rewriting owns its vector and moves the surviving blocks
 * into a new one.
 */
#include "text/block_texts.hpp"

#include <variant>

namespace quillory::text {

// The views point into the strings of `blocks`, so a caller that edits or destroys the blocks must
// copy them first.
std::vector<std::string_view> flatten_text_lists(std::span<const Block> blocks) {
  std::vector<std::string_view> out;
  for (const Block& block : blocks) {
    if (const auto* l = std::get_if<List>(&block)) {
      out.insert(out.end(), l->items.begin(), l->items.end());
    } else if (const auto* f = std::get_if<Figure>(&block)) {
      out.push_back(f->caption);
    } else if (const auto* p = std::get_if<Paragraph>(&block)) {
      out.push_back(p->text);
    } else if (const auto* h = std::get_if<Heading>(&block)) {
      out.push_back(h->text);
    } else {
      out.push_back(std::get<Quote>(block).text);
    }
  }
  return out;
}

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
      // Also removes a list that had no items to begin with.
      if (items.empty()) continue;
      l->items = std::move(items);
    }
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace quillory::text
