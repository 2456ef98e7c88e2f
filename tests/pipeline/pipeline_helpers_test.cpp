/*
 * Checks three small counting and lookup helpers of the pipeline by passing in hand-built values
 * and comparing plain results, with no job directory or model server involved.
 */
#include "pipeline/common/pipeline_helpers.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillory::pipeline {
namespace {

TEST(CountBlockWords, ParagraphsAndListItemsOnly) {
  std::vector<writing::Block> blocks = {
      writing::Paragraph{"one\ttwo\u00a0three"},
      writing::Paragraph{""},
      writing::Heading{3, "a heading of words"},
      writing::Quote{"a quoted line", 0},
      writing::Figure{"f00000500", "a caption", "alt"},
      writing::List{{"first item", " ", "e-mail 3.5 \u3000 -"}},
      writing::Paragraph{"\u2028 lead\u0085trail \u202f"},
  };
  // Starts from the 10 passed in, then adds 3 for the tab and no-break space paragraph, 2 and 3
  // for the list items, and 2 for the last paragraph, 20 in all. A lone "-" counts as a word,
  // while blank items, headings, quotes and figures add nothing.
  EXPECT_EQ(count_paragraph_and_list_words(blocks, 10), 10u + 3 + 2 + 3 + 2);
  EXPECT_EQ(count_paragraph_and_list_words({}, 4), 4u);
}

// Only the kinds whose sections are no question, item, step, part or
// chapter of their own fold a short one into the one before.
TEST(ThinSectionsOf, FoldOnlyWhereASectionIsNoUnitOfItsOwn) {
  using records::ContentType;
  for (ContentType type : {ContentType::seo, ContentType::review, ContentType::news})
    EXPECT_EQ(thin_sections_of(type), text::ThinSections::fold);
  for (ContentType type : {ContentType::interview, ContentType::listicle, ContentType::how_to,
                           ContentType::course, ContentType::podcast})
    EXPECT_EQ(thin_sections_of(type), text::ThinSections::keep);
}

TEST(CountItemsWithoutDashPrefix, ExtraSectionsAreNotListItems) {
  auto sections = [](std::vector<std::string> ids) {
    std::vector<writing::ArticleSection> out;
    for (auto& id : ids) out.push_back({.id = std::move(id)});
    return out;
  };
  EXPECT_EQ(count_items_without_dash_prefix(sections({})), 0u);
  // Nine ids go in and 7 are counted. The list mixes an empty id, bare dashes, a dash in the
  // middle and a capital X, to pin the edges of the prefix match.
  EXPECT_EQ(count_items_without_dash_prefix(
                sections({"s1", "-", "", "x", "x-faq", "x-key-takeaways", "--s3", "s-x", "X-a"})),
            7u);
}

}  // namespace
}  // namespace quillory::pipeline
