/*
 * Counts the words in article blocks and the sections that are list items, and reads a stage's
 * stop request, with a context without a control taken as not stopped.
 */
#include "pipeline/pipeline_helpers.hpp"

#include <variant>

#include "util/text.hpp"

namespace quillory::pipeline {
std::uint64_t count_block_words(std::span<const writing::Block> blocks, std::uint64_t total) {
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<writing::Paragraph>(&block)) {
      total += util::count_words(paragraph->text);
    } else if (const auto* list = std::get_if<writing::List>(&block)) {
      // This overload starts from the total passed in and returns the sum, so assigning is right;
      // adding would count earlier blocks twice.
      total = util::count_words(list->items, total);
    }
  }
  return total;
}

std::uint64_t count_items_without_dash_prefix(std::span<const writing::ArticleSection> sections) {
  std::uint64_t count = 0;
  for (const auto& section : sections) {
    if (!section.id.starts_with("x-")) ++count;
  }
  return count;
}

bool stop_requested(const jobs::StageContext& context) {
  return context.control && context.control->stop_requested();
}

util::CancelToken stage_cancel_token(const jobs::StageContext& context) {
  return context.control ? context.control->cancel_token() : util::CancelToken{};
}

}  // namespace quillory::pipeline
