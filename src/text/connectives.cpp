/*
 * Decides whether a section reads as a continuation of earlier text. A nonzero count of findings
 * settles it at once; otherwise each paragraph's opening is compared with a fixed list of English
 * words and phrases until one matches. A section with no paragraphs and no findings gives false.
 */
#include "text/connectives.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "text/blocks.hpp"
#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

namespace {

// Entries must be lower case, since they are compared with lower-cased text. They are plain
// prefixes, so a trailing space or comma is part of the test: "this " leaves "thistle" alone,
// while "overall" also matches "overalls". Keep the array size equal to the number of entries: a
// spare slot would be an empty string, which begins every paragraph.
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

bool opens_with_connective(const writing::ArticleSection& section, std::size_t findings) {
  if (findings != 0) return true;
  return std::ranges::any_of(section.blocks, [](const Block& block) {
    const auto* p = std::get_if<Paragraph>(&block);
    // Other kinds of block, whatever their wording, do not count.
    if (p == nullptr) return false;
    // Trimming keeps leading space from hiding the opening. It also cuts trailing space, so a
    // paragraph that is just "This" does not match "this ".
    const std::string low = unicode::to_lower(unicode::trim(p->text));
    return std::ranges::any_of(kConnectives,
                               [&](std::string_view c) { return low.starts_with(c); });
  });
}

}  // namespace quillory::text
