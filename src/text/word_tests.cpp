/*
 * Judges single words by their characters or against a fixed list, and renders a block as prompt
 * text by trying its possible types in turn. Nothing is trimmed or lower-cased here, so a trailing
 * comma makes a word fail both tests.
 */
#include "text/word_tests.hpp"

#include <algorithm>
#include <array>

#include "text/strings.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

constexpr std::size_t kProperTermChars = 7;

constexpr std::array<std::string_view, 6> kTestEntryWords = {"abc",   "abcd",  "asdf",
                                                             "lorem", "ipsum", "qwerty"};

}  // namespace

bool is_proper_term(std::string_view word) {
  std::size_t chars = 0;
  for (unicode::Scalar c : unicode::scalars(word)) {
    const bool fits = chars == 0 ? unicode::is_uppercase(c.value) : unicode::is_lowercase(c.value);
    if (!fits) return false;
    ++chars;
  }
  // "Émilien" passes with seven characters, though it takes eight bytes; an empty word arrives
  // here with 0 and fails.
  return chars >= kProperTermChars;
}

bool is_test_entry_word(std::string_view word) {
  return std::ranges::find(kTestEntryWords, word) != kTestEntryWords.end();
}

std::optional<std::string> block_prompt_text(const writing::Block& block) {
  if (const auto* p = std::get_if<writing::Paragraph>(&block)) return p->text;
  if (const auto* h = std::get_if<writing::Heading>(&block)) return "### " + h->text;
  if (const auto* l = std::get_if<writing::List>(&block)) {
    std::vector<std::string> lines;
    lines.reserve(l->items.size());
    for (const std::string& item : l->items) lines.push_back("- " + item);
    return join_strings(lines, "\n");
  }
  return std::nullopt;
}

}  // namespace quillory::text
