/*
 * Reads and writes articles through the JSON codec, and works on them in memory: it collects
 * removals, places a section's quotation and counts words. Removals stand in each section until
 * gather_removals moves them into the generation record, so that call belongs before
 * article_to_json or save_article when the file is to hold them there.
 */
#include "writing/article.hpp"

#include <algorithm>

#include "util/fsio.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/replies.hpp"

namespace quillory::writing {
namespace fs = std::filesystem;
namespace {

using util::count_words;

// Every text a block shows: captions, headings and quotes included.
uint64_t count_every_text_words(const Block& block) {
  // One overload per alternative and no catch-all, so a new Block alternative does not compile
  // until its counting is decided.
  struct Counter {
    uint64_t operator()(const Paragraph& b) const { return count_words(b.text); }
    uint64_t operator()(const Figure& b) const { return count_words(b.caption); }
    uint64_t operator()(const List& b) const { return count_words(b.items, 0); }
    uint64_t operator()(const Heading& b) const { return count_words(b.text); }
    uint64_t operator()(const Quote& b) const { return count_words(b.text); }
  };
  return std::visit(Counter{}, block);
}

}  // namespace

std::expected<Article, util::JsonError> parse_article(std::string_view bytes) {
  return util::json::read_json<Article>(bytes);
}

std::expected<ArticleSection, util::JsonError> parse_article_section(std::string_view bytes) {
  return util::json::read_json<ArticleSection>(bytes);
}

void gather_removals(Article& article) {
  if (!article.generation) article.generation.emplace();
  std::vector<Removal>& all = article.generation->removals;
  for (ArticleSection& section : article.sections) {
    for (Removal& r : section.removals) {
      // Set before the move: once in the common list, nothing else tells which section a removal
      // came from.
      if (r.part.empty()) r.part = section.id;
      all.push_back(std::move(r));
    }
    // The moved-from entries are still in the vector; clearing them keeps a second call from
    // appending them again.
    section.removals.clear();
  }
}

std::string article_to_json(const Article& article) {
  return util::json::to_json(article, util::JsonStyle::pretty);
}

std::expected<void, AppError> save_article(const fs::path& path, const Article& article) {
  return util::write_file_atomic(path, article_to_json(article));
}

SectionOutput insert_section_quote(SectionOutput reply) {
  std::optional<QuoteOut> quote = std::move(reply.quote);
  // Moving out of an optional leaves it engaged, so it is emptied explicitly.
  reply.quote.reset();
  if (!quote || util::unicode::trim(quote->text).empty()) return reply;
  Block block = Quote{std::move(quote->text), quote->timestamp_ms};
  auto paragraph = std::find_if(reply.blocks.begin(), reply.blocks.end(), [](const Block& b) {
    return std::holds_alternative<Paragraph>(b);
  });
  if (paragraph == reply.blocks.end()) {
    reply.blocks.push_back(std::move(block));
  } else {
    // Heading, Paragraph, List becomes Heading, Paragraph, Quote, List.
    reply.blocks.insert(paragraph + 1, std::move(block));
  }
  return reply;
}

uint64_t count_paragraph_and_list_words(std::span<const Block> blocks, uint64_t total) {
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      total += count_words(paragraph->text);
    } else if (const auto* list = std::get_if<List>(&block)) {
      // This overload of count_words takes the running total and returns it increased, hence the
      // plain assignment.
      total = count_words(list->items, total);
    }
  }
  return total;
}

uint64_t count_article_words(const Article& article) {
  uint64_t words = count_words(article.intro) + count_words(article.conclusion);
  for (const auto& item : article.faq)
    words += count_words(item.question) + count_words(item.answer);
  for (const auto& section : article.sections) {
    words += count_words(section.heading);
    for (const auto& block : section.blocks) words += count_every_text_words(block);
  }
  return words;
}

}  // namespace quillory::writing
