/*
 * Checks a pair that must stay in step: one function prints a section as labelled lines, and the
 * other takes those labels off again when they turn up in a reply. If a label changes in the
 * printing, the stripping has to follow, and the second test ties the two together by running the
 * printed lines back through it.
 */
#include "text/section_prompt_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "text/print_blocks.hpp"

namespace quillory::text {
namespace section_prompt_text_test {

using Blocks = std::vector<Block>;

// Alt texts are not printed, so they cannot be seen in this form. Each line ends with a line
// break, the last one too.
TEST(SectionReviewText, OneLinePerBlock) {
  const writing::ArticleSection section{
      .id = "s1",
      .heading = "Inviting people",
      .blocks = {Paragraph{"Owners invite members."}, Figure{"f00012000", "The dialog.", "alt"},
                 List{{"Invite early", "Check roles"}}, Heading{4, "Roles"},
                 Quote{"We send every invite twice.", 65'000}},
  };
  EXPECT_EQ(section_prompt_text(section),
            "Heading: Inviting people\n"
            "Paragraph: Owners invite members.\n"
            "Figure f00012000: The dialog.\n"
            "List: Invite early | Check roles\n"
            "Sub-heading: Roles\n"
            "Quote (at 65000 ms): We send every invite twice.\n");
}

// The id f_0-12 and the time -5 are chosen for their underscore, hyphen and minus sign, which the
// label patterns have to accept.
TEST(StripReviewLabels, TakesOffWhatTheReviewTextPrints) {
  const writing::ArticleSection section{
      .id = "s1",
      .heading = "Inviting people",
      .blocks = {Paragraph{"Owners invite members."}, Figure{"f_0-12", "The dialog.", "alt"},
                 List{{"Invite early"}}, Heading{4, "Roles"}, Quote{"Twice.", -5}},
  };
  // Every line the review text prints comes back as its bare text.
  std::vector<std::string_view> bare;
  // The views cut below point into this string, so it needs a name and must outlive them.
  const std::string printed = section_prompt_text(section);
  for (std::string_view rest = printed;;) {
    // At the end find gives npos, and substr then takes whatever is left. As the text ends with a
    // line break, that is an empty piece, which is the last entry expected.
    const std::size_t end = rest.find('\n');
    bare.push_back(strip_review_labels(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  EXPECT_EQ(bare,
            (std::vector<std::string_view>{"Inviting people", "Owners invite members.",
                                           "The dialog.", "Invite early", "Roles", "Twice.", ""}));

  struct Case {
    std::string_view in, out;
  };
  // Labels come off one after another until the text no longer starts with one. Figure 3: goes as
  // well, because 3 can be a frame id, whereas a slash or a missing id leaves the text alone.
  for (const auto& c : std::to_array<Case>({
           {"Paragraph: Paragraph: Sub-heading: Text", "Text"},
           {"Quote (at 1200 ms): Figure f2: A screen.", "A screen."},
           {"Paragraph:Text", "Paragraph:Text"},      // not the label as printed
           {" Paragraph: Text", " Paragraph: Text"},  // only at the very start
           {"Text. Paragraph: more", "Text. Paragraph: more"},
           {"Figure 3: shows", "shows"},
           {"Figure f/2: A screen.", "Figure f/2: A screen."},  // no frame id
           {"Figure : x", "Figure : x"},
           {"Quote (at ms): x", "Quote (at ms): x"},
           {"Quote (at 12s ms): x", "Quote (at 12s ms): x"},
           {"Heading: ", ""},
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_review_labels(c.in), c.out);
  }
}

TEST(StripReviewLabels, EveryTextOfAReply) {
  writing::SectionOutput reply{
      .heading = "Heading: Invites",
      .blocks = {Paragraph{"Paragraph: Owners invite."}, Figure{"f1", "Figure f1: A.", "List: B."},
                 List{{"List: One", "Two"}}, Heading{3, "Sub-heading: Roles"},
                 Quote{"Quote (at 5 ms): Q.", 5}},
      .quote = writing::QuoteOut{"Quote (at 9 ms): Said.", 9},
  };
  const writing::SectionOutput bare = strip_review_labels(std::move(reply));
  EXPECT_EQ(bare.heading, "Invites");
  EXPECT_EQ(bare.blocks, (Blocks{Paragraph{"Owners invite."}, Figure{"f1", "A.", "B."},
                                 List{{"One", "Two"}}, Heading{3, "Roles"}, Quote{"Q.", 5}}));
  // ASSERT ends the test here if the quote is missing, before the next line reads through an empty
  // optional.
  ASSERT_TRUE(bare.quote.has_value());
  EXPECT_EQ(bare.quote->text, "Said.");
}

}  // namespace section_prompt_text_test
}  // namespace quillory::text
