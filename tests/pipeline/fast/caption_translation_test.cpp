// The fast article's captions in the article's language: the vision step's
// English captions in a Polish article go out in one call and come back
// Polish, captions already Polish cost no call, and a reply that cannot be
// used leaves the captions as they were.
#include "pipeline/fast/caption_translation.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pipeline/scripted_completer.hpp"

namespace quillory::pipeline {
namespace {

using writing::Figure;

// Whole sentences on purpose: captions this long let the judge tell their language, while the very
// short English ones used further down do not.
const std::vector<std::string> kEnglish = {
    "The Pinbox board list with the blue New Board button at the top of the screen.",
    "A saved pin in the Pinbox reading view, with its tags above the text.",
    "The Pinbox pricing page with the Free and Pro plans side by side."};
// Same order as kEnglish, so entry i is the answer expected for English caption i.
const std::vector<std::string> kPolish = {
    "Lista tablic Pinbox z niebieskim przyciskiem New Board u góry ekranu.",
    "Zapisany pin w widoku czytania Pinbox, z tagami nad tekstem.",
    "Strona cennika Pinbox z planami Free i Pro obok siebie."};

// Spreads the captions over two sections, with paragraphs before and between the figures, so a
// test sees whether numbering runs on across sections and skips other blocks. Exactly places 0 to
// 2 are read without a bounds check, so pass at least three captions. The alts "a", "b" and "c"
// differ from every caption, which makes a changed alt visible.
std::vector<writing::ArticleSection> sections_with(const std::vector<std::string>& captions) {
  writing::ArticleSection first;
  first.id = "s1";
  first.blocks = {writing::Paragraph{"Pinbox zapisuje linki."}, Figure{"f1", captions[0], "a"}};
  writing::ArticleSection second;
  second.id = "s2";
  second.blocks = {Figure{"f2", captions[1], "b"}, writing::Paragraph{"Cennik."},
                   Figure{"f3", captions[2], "c"}};
  return {first, second};
}

// Flattens the figures in document order, caption then alt, so three figures give six strings.
// Taken before and after a run, two such lists compare everything the translation may touch.
std::vector<std::string> captions_and_alts(const std::vector<writing::ArticleSection>& sections) {
  std::vector<std::string> out;
  for (const writing::ArticleSection& s : sections) {
    for (const writing::Block& b : s.blocks) {
      if (const auto* f = std::get_if<Figure>(&b)) {
        out.push_back(f->caption);
        out.push_back(f->alt);
      }
    }
  }
  return out;
}

// The JSON object the translator expects back, with the captions under one key in the order they
// were sent.
std::string captions_reply(const std::vector<std::string>& captions) {
  return nlohmann::json{{"captions", captions}}.dump();
}

class CaptionTranslation : public ::testing::Test {
 protected:
  // The sections are changed in place; the article's language is fixed to Polish for every test
  // here.
  void run(std::vector<writing::ArticleSection>& sections) {
    translate_figure_captions(sections, LanguageJudge::of("pl"), {completer_, options_});
  }
  ScriptedCompleter completer_;
  records::JobOptions options_;
};

TEST_F(CaptionTranslation, EnglishCaptionsComeBackInTheArticlesLanguage) {
  completer_.replies.push_back(reply_text(captions_reply(kPolish)));
  std::vector<writing::ArticleSection> sections = sections_with(kEnglish);
  run(sections);
  // One call carries all three captions, although they sit in two sections.
  ASSERT_EQ(completer_.requests.size(), 1u);
  const ai::ChatRequest& sent = completer_.requests[0].second;
  const std::string prompt = message_text(sent.messages.front());
  EXPECT_NE(prompt.find("into Polish"), std::string::npos) << prompt;
  // The captions are numbered from 1 in document order, and the lines of the prompt are parted by
  // "\r\n", so a search with a bare "\n" would not match.
  EXPECT_NE(prompt.find("[1] " + kEnglish[0] + "\r\n[2] " + kEnglish[1] + "\r\n[3] " + kEnglish[2]),
            std::string::npos)
      << prompt;
  // Each Polish caption appears twice because the alt takes the new caption too; the old "a", "b"
  // and "c" are gone.
  EXPECT_EQ(captions_and_alts(sections),
            (std::vector<std::string>{kPolish[0], kPolish[0], kPolish[1], kPolish[1], kPolish[2],
                                      kPolish[2]}));
}

TEST_F(CaptionTranslation, CaptionsInTheArticlesLanguageOrTooFewToTellCostNoCall) {
  // The second set is English, yet too short to judge, and is treated like captions that are
  // already right. Neither set has a scripted reply.
  for (const std::vector<std::string>& captions :
       {kPolish, std::vector<std::string>{"The board list.", "Tags.", "Prices."}}) {
    std::vector<writing::ArticleSection> sections = sections_with(captions);
    const std::vector<std::string> before = captions_and_alts(sections);
    run(sections);
    EXPECT_EQ(captions_and_alts(sections), before);
  }
  // Both rounds share one completer, so this single check covers them.
  EXPECT_TRUE(completer_.requests.empty());
}

TEST_F(CaptionTranslation, AReplyThatCannotBeUsedLeavesTheCaptions) {
  struct Case {
    std::string label;
    std::vector<ScriptedCompleter::Result> replies;
    // Calls expected in all: the first one plus a repair turn, if there is one.
    std::size_t requests;
  };
  // Two captions for three figures: a reply that cannot be matched to them one to one.
  const std::vector<std::string> two = {kPolish[0], kPolish[1]};
  std::vector<Case> cases;
  cases.push_back({"one caption short, twice",
                   {reply_text(captions_reply(two)), reply_text(captions_reply(two))},
                   2});
  cases.push_back({"still in English after the repair turn",
                   {reply_text(captions_reply(kEnglish)), reply_text(captions_reply(kEnglish))},
                   2});
  // A provider error gets no repair turn, hence one request where an unusable reply leads to two.
  cases.push_back({"the provider fails", {std::unexpected(ai::AiError::other("down"))}, 1});
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh completer empties the recorded requests and any replies left over, so the count
    // below belongs to this case alone.
    completer_ = ScriptedCompleter();
    for (auto& r : c.replies) completer_.replies.push_back(std::move(r));
    std::vector<writing::ArticleSection> sections = sections_with(kEnglish);
    const std::vector<std::string> before = captions_and_alts(sections);
    run(sections);
    EXPECT_EQ(captions_and_alts(sections), before);
    EXPECT_EQ(completer_.requests.size(), c.requests);
  }
  // The repair turn says what was wrong.
  EXPECT_EQ(caption_reply_problems({two}, 3, LanguageJudge()),
            std::vector<std::string>{"give exactly 3 captions, one for each caption sent, in the "
                                     "same order (it has 2)"});
  // The count is right and only the second caption is blank, so one problem comes back: a single
  // space does not count as text.
  EXPECT_EQ(caption_reply_problems({{kPolish[0], " ", kPolish[2]}}, 3, LanguageJudge()),
            std::vector<std::string>{"every caption must have text"});
}

}  // namespace
}  // namespace quillory::pipeline
