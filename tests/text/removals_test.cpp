// The removal record: what counts as taken out when a pass's input and
// output are compared, and where the note goes.
#include "text/removals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory::text {
namespace removals_test {

using Blocks = std::vector<Block>;
const PassNote kNote{"a_pass", "a reason"};

Removal noted(std::string part, std::string text) {
  return {"a_pass", std::move(part), std::move(text), "a reason"};
}

TEST(NoteRemoved, PiecesNoLongerHeldAreNotedAsTheyStood) {
  const Blocks before{Heading{3, "Tools"}, Paragraph{"Drill two holes. It takes a minute."},
                      List{{"A drill", "A level"}}, Figure{"f1", "The drill.", "alt"}};
  // Case and punctuation changed, one sentence cut, one edited, an item gone.
  const Blocks after{Heading{3, "tools"}, Paragraph{"drill two holes!"}, List{{"A drill"}},
                     Paragraph{"It takes an hour."}};
  std::vector<Removal> record;
  note_removed_blocks(record, kNote, before, after, Language::english());
  EXPECT_EQ(record, (std::vector<Removal>{noted("", "It takes a minute."), noted("", "A level"),
                                          noted("", "The drill.")}));
}

// Text a pass moves to another section is no loss; a section that goes
// leaves its notes with the nearest one before it.
TEST(NoteRemoved, SectionsKeepTheNotesOfWhatLeftThem) {
  const std::vector<writing::ArticleSection> before{
      {.id = "s1", .heading = "One", .blocks = {Paragraph{"First part here."}}},
      {.id = "s2", .heading = "Two", .blocks = {Paragraph{"Second part here. Gone now."}}}};
  std::vector<writing::ArticleSection> after{
      {.id = "s1",
       .heading = "One",
       .blocks = {Paragraph{"First part here."}, Paragraph{"Second part here."}}}};
  note_removed_sections(kNote, before, after, Language::english());
  EXPECT_EQ(after[0].removals,
            (std::vector<Removal>{noted("s2", "Two"), noted("s2", "Gone now.")}));
}

TEST(NoteRemoved, FramingFieldsAreComparedByPart) {
  writing::Article before;
  before.language = "en";
  before.intro = "It opens at seven. It sells tea.";
  before.faq = {{"Is it open late?", "No."}};
  writing::Article after = before;
  after.intro = "It sells tea.";
  after.conclusion = "It opens at seven.";  // in another part: still taken out of the intro
  after.faq.clear();
  note_removed_article(kNote, before, after);
  ASSERT_TRUE(after.generation);
  EXPECT_EQ(after.generation->removals,
            (std::vector<Removal>{noted("intro", "It opens at seven."),
                                  noted("faq", "Is it open late?"), noted("faq", "No.")}));
}

}  // namespace removals_test
}  // namespace quillory::text
