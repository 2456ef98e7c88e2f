/*
 * Pins how captions and on-screen text are reduced to what is worth keeping: openers, tails,
 * person phrases, parts already spoken and filler come out, and the rest is closed or joined in a
 * fixed form. The tests are tables of input and expected output compared as whole strings, so one
 * changed space or stop fails a row. The tests share no state.
 */
#include "text/captions.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quillory::text {
namespace captions_test {

// Both views point at string literals, which live as long as the program. Text built at run time
// would need an owning string here.
struct Case {
  std::string_view in, out;
};

// Cutting an opener moves the capital on: "The frame shows a login form, useful for beginners"
// loses both ends and becomes "A login form.", while "pricing table" has no opener and stays in
// lower case. An opener with nothing after it is kept, and a caption left empty gets no stop.
TEST(CleanCaption, TailsOpenersAndFullStop) {
  for (const auto& c : std::to_array<Case>({
           {"The frame shows a login form, useful for beginners", "A login form."},
           {"The screenshot displays the export dialog.", "The export dialog."},
           {"  pricing table  ", "pricing table."},
           {", useful for setup", ""},
           {"The image shows", "The image shows."},
           {"A new feature!", "A new feature!"},
           {"料金ページが表示されています。", "料金ページが表示されています。"},
           {"料金ページ．", "料金ページ．"},
           // Text written in ideographs or kana ends with the ideographic stop.
           {"プロプランの料金表", "プロプランの料金表。"},
           {"价格页面", "价格页面。"},
           {"料金ページのPro", "料金ページのPro\u3002"},
           {"Acme 設定 page", "Acme 設定 page."},
           {"メニュー", "メニュー\u3002"},
           {"가격 페이지", "가격 페이지."},
           // The full stop of the script, after closing brackets and quotes,
           // and none after a sentence mark.
           {"高级设置（专业版）", "高级设置（专业版）\u3002"},
           {"設定画面「詳細」", "設定画面「詳細」\u3002"},
           {"Settings (Pro)", "Settings (Pro)."},
           {"これは何？", "これは何？"},
           {"「これは何？」", "「これは何？」"},
           {"Does it sync?", "Does it sync?"},
           {"He said \"stop.\"", "He said \"stop.\""},
           {"मूल्य पृष्ठ", "मूल्य पृष्ठ\u0964"},
           {"หน้าราคา", "หน้าราคา"},
           {"ما هذا؟", "ما هذا؟"},
           {"Τι κάνει;", "Τι κάνει;"},
           {"Chart , , ideal for teams", "Chart."},
           {"THE FRAME SHOWS ßig data", "SSig data."},
           {"The frame shows   ", "The frame shows."},  // trimmed before the opener test
           {"", ""},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_caption(c.in), c.out);
  }
}

// A caption without a match comes back as it was, with no stop added. After a cut exactly one stop
// closes the text, even if nothing is left or the rest already ends in one.
TEST(StripPersonFromCaption, CutsBeforeAPersonPhrase) {
  for (const auto& c : std::to_array<Case>({
           {"Dashboard overview, with the presenter in a webcam window", "Dashboard overview."},
           {"Chart with monthly totals", "Chart with monthly totals"},
           {"The settings page, with a clean interface", "The settings page."},
           {"Team chart with human resources data", "Team chart."},
           {"Slide with notes, with a speaker.", "Slide with notes."},
           {", with a speaker", "."},
           {"Intro slide., with a face", "Intro slide."},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip_person_from_caption(c.in), c.out);
  }
}

// Four of four words spoken drops "Export Settings Choose Format", and the part that survives
// stands without a separator. Two of four is too little to drop a part.
TEST(DropCoveredParts, ContainmentOfLongParts) {
  const std::string_view spoken = "we open the export settings and choose the pdf format";
  struct CoverCase {
    std::string_view text, out;
  };
  for (const auto& c : std::to_array<CoverCase>({
           {"export settings pdf", "export settings pdf"},  // three words always stay
           {"Export Settings Choose Format | Billing history page today",
            "Billing history page today"},
           {"Export settings billing history", "Export settings billing history"},  // 2 of 4
           {"a b c d", ""},  // no key: containment 1
           {"", ""},
           {"one |  | two", "one |  | two"},  // an empty part stays
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drop_covered_parts(c.text, spoken), c.out);
  }
  // A Japanese part of four or more words is tested too.
  EXPECT_EQ(drop_covered_parts("書き出し設定でPDF形式を選択 | 請求履歴",
                               "書き出し設定を開いてPDF形式を選択します"),
            "請求履歴");
}

TEST(CleanVisibleText, DropsDummyParts) {
  for (const auto& c : std::to_array<Case>({
           {"Lorem ipsum; Sign in | | a b c; and the\nPrice: 10 USD",
            "Sign in | and the | Price: 10 USD"},
           {"---|I am|I", "--- | I am"},
           {"TEST TESTING x", ""},
           {" 5 ", "5"},
           {"", ""},
           {"Repeat|Repeat", "Repeat | Repeat"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_visible_text(c.in), c.out);
  }
}

}  // namespace captions_test
}  // namespace quillory::text
