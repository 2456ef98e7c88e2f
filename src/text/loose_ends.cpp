/*
 * Cleans a section's blocks in a fixed order: tidy_section runs one of two quote passes, depending
 * on whether a Quote is present, and passes the result to drop_loose_ends, which also works alone.
 */
#include "text/loose_ends.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "text/block_texts.hpp"
#include "text/filters.hpp"
#include "text/keys.hpp"
#include "text/section_cleanup.hpp"
#include "text/sentences.hpp"

namespace quillory::text {

namespace {

bool is_quote(const Block& block) { return std::holds_alternative<Quote>(block); }

// The paragraph right after a quote loses the sentences that only say the
// quote again (near_duplicate), and goes when nothing is left.
std::vector<Block> drop_quote_echoes(std::vector<Block> blocks, const Language& language) {
  std::vector<Block> out;
  out.reserve(blocks.size());
  for (Block& block : blocks) {
    auto* p = std::get_if<Paragraph>(&block);
    // Looks at the last block kept, not the last one read: after a paragraph is dropped whole, the
    // next one is held against the same quote.
    const auto* quote = out.empty() ? nullptr : std::get_if<Quote>(&out.back());
    if (p != nullptr && quote != nullptr) {
      std::vector<std::string> kept;
      for (std::string& s : split_sentences(p->text, language)) {
        if (!near_duplicate(quote->text, s)) kept.push_back(std::move(s));
      }
      if (kept.empty()) continue;
      p->text = join_sentences(kept);
    }
    out.push_back(std::move(block));
  }
  return out;
}

}  // namespace

std::vector<Block> tidy_section(std::vector<Block> blocks, const Language& language) {
  if (std::ranges::none_of(blocks, is_quote)) {
    blocks = pass_texts(std::move(blocks), drop_quote_reference_sentences);
  } else {
    blocks = drop_quote_echoes(std::move(blocks), language);
  }
  return drop_loose_ends(std::move(blocks));
}

std::vector<Block> drop_loose_ends(std::vector<Block> blocks) {
  // The inner call runs first, so sub-headings are judged by the text left once dangling
  // references are gone.
  blocks = drop_thin_subheadings(drop_dangling_references(std::move(blocks)));
  // Tested after both passes, so a heading they leave in front goes too.
  if (!blocks.empty() && std::holds_alternative<Heading>(blocks.front())) {
    blocks.erase(blocks.begin());
  }
  return blocks;
}

}  // namespace quillory::text
