/*
 * Searches an article part by part for the listed words and writes one warning for each part that
 * holds any. A single lambda does the search and appends to the result, so the order of its calls
 * is the order of the warnings. Longer parts are first joined into one text.
 */
#include "pipeline/common/avoided_words.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string_view>
#include <variant>

#include "brand/voice.hpp"
#include "text/section_context.hpp"

namespace quillory::pipeline {

std::vector<std::string> avoided_word_warnings(const writing::Article& article,
                                               std::span<const std::string> words) {
  std::vector<std::string> out;
  if (words.empty()) return out;
  const auto check = [&](std::string_view part, std::string_view text) {
    const std::vector<std::string> hits = brand::never_use_words_in(words, text);
    if (hits.empty()) return;
    out.push_back(fmt::format(
        "The {} still uses words the brand voice avoids: {}. Rewrite it before publishing.", part,
        fmt::join(hits, ", ")));
  };
  check("title", article.title);
  check("summary", article.summary);
  check("introduction", article.intro);
  check("conclusion", article.conclusion);
  check("search title", article.seo.meta_title);
  check("search description", article.seo.meta_description);
  for (const writing::ArticleSection& section : article.sections) {
    // Heading, blocks and captions are joined before the check, so a section with hits in several
    // of them still gives one warning. The line breaks keep the last word of one piece from
    // running into the first of the next.
    std::string shown = section.heading + "\n" + text::blocks_prompt_text(section.blocks);
    for (const writing::Block& block : section.blocks) {
      if (const auto* figure = std::get_if<writing::Figure>(&block))
        shown += "\n" + figure->caption;
    }
    check(fmt::format("section \u201c{}\u201d", section.heading), shown);
  }
  std::string faq;
  for (const writing::FaqItem& item : article.faq) faq += item.question + "\n" + item.answer + "\n";
  check("FAQ", faq);
  return out;
}

}  // namespace quillory::pipeline
