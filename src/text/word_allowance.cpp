/*
 * Makes one pass over a section's blocks in order, moving those that fit into a new vector; blocks
 * other than paragraphs and lists pass through uncounted.
 */
#include "text/word_allowance.hpp"

#include <span>
#include <utility>
#include <variant>

namespace quillory::text {

namespace {

constexpr double kAllowanceFactor = 1.2;

bool is_text_block(const Block& block) {
  return std::holds_alternative<Paragraph>(block) || std::holds_alternative<List>(block);
}

}  // namespace

std::vector<Block> keep_within_allowance(std::vector<Block> blocks, uint32_t target) {
  // The cast drops the fraction, so a target of 7 gives 8.4 and a limit of 8.
  const auto limit = static_cast<uint64_t>(static_cast<double>(target) * kAllowanceFactor);
  std::vector<Block> kept;
  kept.reserve(blocks.size());
  uint64_t total = 0;
  bool text_kept = false;
  for (Block& block : blocks) {
    if (is_text_block(block)) {
      // With a limit of 120, texts of 100, 30 and 15 words keep the first and third.
      const uint64_t words = writing::count_paragraph_and_list_words(std::span(&block, 1), 0);
      // A later, shorter block may still fit, so a drop does not end the pass.
      if (text_kept && total + words > limit) continue;
      total += words;
      text_kept = true;
    }
    kept.push_back(std::move(block));
  }
  return kept;
}

}  // namespace quillory::text
