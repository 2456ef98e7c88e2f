// Paragraphs of every script on recording pages: which face sets each
// character, how HarfBuzz shapes joined and clustered scripts, where ICU
// lets lines break, and how right-to-left paragraphs are set.
#include "export/pdf/paragraph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "export/pdf/layout.hpp"
#include "export/pdf/line_breaker.hpp"
#include "export/pdf/recording_layout.hpp"
#include "util/unicode.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {
namespace {

using testing::DrawnText;
using testing::Polyline;
using testing::RecordingLayout;

constexpr FaceIndex kLatoRegular = 0, kLatoBold = 1, kArabic = 3, kArabicBold = 4, kHebrew = 5,
                    kDevanagari = 7, kThai = 9, kCjk = 11, kSigns = 12, kSignsBold = 13,
                    kSymbols = 14;

std::vector<std::size_t> fonts_of(const std::vector<DrawnText>& drawn) {
  std::vector<std::size_t> out;
  for (const DrawnText& t : drawn) out.push_back(t.font.index);
  return out;
}

TEST(PdfParagraph, EachCharacterIsSetInItsScriptsFace) {
  struct Case {
    std::string text;
    bool bold;
    std::vector<std::size_t> fonts;  // of the pieces, left to right
  };
  for (const Case& c : std::vector<Case>{
           {"Zoë, Ωμέγα, Привет", false, {kLatoRegular}},
           {"Zoë", true, {kLatoBold}},
           {"\u0645\u0631\u062D\u0628\u0627 2024", false, {kArabic}},  // digits follow the Arabic
           {"\u0645\u0631\u062D\u0628\u0627", true, {kArabicBold}},
           {"\u05E9\u05DC\u05D5\u05DD", false, {kHebrew}},
           {"\u0928\u092E\u0938\u094D\u0924\u0947", false, {kDevanagari}},
           {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", false, {kThai}},
           {"\u4E2D\u6587\u3002", true, {kCjk}},  // no bold CJK face: the Regular one
           {"\uD55C\uAD6D\uC5B4", false, {kCjk}},
           {"\u30AB\u30BF\u30AB\u30CA", false, {kCjk}},
           {"Menu \u8A2D\u5B9A here", false, {kLatoRegular, kCjk, kLatoRegular}},
           // Signs no script face has come from the last fallback faces.
           {"990 \u20BD", false, {kLatoRegular, kSigns}},
           {"990 \u20BD", true, {kLatoBold, kSignsBold}},
           {"21 \u2103", false, {kLatoRegular, kSigns}},
           {"\u2605\u2605\u2605\u2605\u2606", true, {kSymbols}},  // no bold symbols face
           {"\u2713\u2714\u2665", false, {kSymbols}},
           {"\u0414\u043E 40 \u2103 \u2665", false, {kLatoRegular, kSigns, kLatoRegular, kSymbols}},
       }) {
    SCOPED_TRACE(c.text);
    RecordingLayout r;
    const std::vector<TextRun> runs = {{c.text, c.bold}};
    flow_text(r.layout, runs, block_style(Block::paragraph));
    EXPECT_EQ(fonts_of(r.all<DrawnText>()), c.fonts);
    EXPECT_FALSE(r.layout.missing_characters);
  }
}

TEST(PdfParagraph, JoinedAndClusteredScriptsAreShaped) {
  const PdfFaces faces = PdfFaces::read().value();
  auto pieces = [&faces](std::string text) {
    const std::vector<TextRun> runs = {{std::move(text)}};
    const Paragraph p(faces, runs, 10.5f);
    return p.line(0, p.text().size());
  };
  // Beh at the start, in the middle and at the end of a word: three forms.
  auto beh = pieces("\u0628\u0628\u0628");
  ASSERT_EQ(beh.size(), 1u);
  ASSERT_EQ(beh[0].glyphs.size(), 3u);
  std::set<uint32_t> forms;
  for (const PlacedGlyph& g : beh[0].glyphs) forms.insert(g.glyph);
  EXPECT_EQ(forms.size(), 3u);
  // Stored last to first, as readers turn right-to-left text around.
  EXPECT_EQ(beh[0].glyphs[0].text, "\u0628");

  // Ksha with the vowel sign i: one cluster of four characters, its text
  // on one glyph that is declared as wide as the cluster.
  auto kshi = pieces("\u0915\u094D\u0937\u093F");
  ASSERT_EQ(kshi.size(), 1u);
  std::string text;
  std::vector<double> spans;
  double advance = 0;
  for (const PlacedGlyph& g : kshi[0].glyphs) {
    text += g.text;
    advance += g.advance;
    if (!g.text.empty()) spans.push_back(g.span.value_or(-1));
  }
  EXPECT_EQ(text, "\u0915\u094D\u0937\u093F");
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_NEAR(spans[0], advance, 1e-9);
  EXPECT_GE(kshi[0].glyphs.size(), 2u);  // the vowel sign stands before the conjunct
  EXPECT_LT(kshi[0].glyphs.size(), 4u);
}

// Where a line may end, as ICU says: between any two CJK characters, only
// between Thai words, only at spaces in Latin text. Each line but the last
// is as full as those places allow.
TEST(PdfParagraph, LinesBreakWhereTheScriptAllows) {
  const PdfFaces faces = PdfFaces::read().value();
  struct Case {
    std::string text;
    double width;
  };
  std::string japanese, thai, latin;
  for (int i = 0; i < 4; ++i) {
    japanese += "この動画では、新しい編集ソフトの使い方を順番に説明します。";
    thai += "วิดีโอนี้อธิบายวิธีใช้โปรแกรมตัดต่อใหม่ทีละขั้นตอน";
    latin += "Open the export settings and check the resolution. ";
  }
  for (const Case& c : std::vector<Case>{{japanese, 50}, {thai, 45}, {latin, 40}}) {
    SCOPED_TRACE(c.text.substr(0, 30));
    const std::vector<TextRun> runs = {{c.text}};
    const Paragraph p(faces, runs, 10.5f);
    const auto lines = break_lines(p, c.width);
    ASSERT_GE(lines.size(), 4u);
    const auto allowed = util::unicode::line_break_offsets(p.text());
    std::u16string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const LineRange& line = lines[i];
      EXPECT_LE(p.width(line.start, line.end), c.width);
      joined += p.text().substr(line.start, line.end - line.start);
      if (i + 1 == lines.size()) break;
      const std::size_t next = lines[i + 1].start;
      EXPECT_TRUE(std::ranges::binary_search(allowed, next)) << next;
      // The next place a line could end would not have fitted.
      auto further = std::ranges::upper_bound(allowed, next);
      ASSERT_NE(further, allowed.end());
      EXPECT_GT(p.width(line.start, p.trim_end(line.start, *further)), c.width);
    }
    std::u16string spaced_out;
    for (char16_t unit : p.text())
      if (unit != u' ') spaced_out += unit;
    std::erase(joined, u' ');
    EXPECT_EQ(joined, spaced_out);
  }
}

// Thai has no spaces between words: every line of a Thai paragraph ends
// where ICU's dictionary ends a word.
TEST(PdfParagraph, NoLineBreaksInsideAThaiWord) {
  const PdfFaces faces = PdfFaces::read().value();
  std::string thai;
  for (int i = 0; i < 6; ++i) thai += "เริ่มจากเปิดเมนูทางด้านซ้ายของหน้าจอแล้วเลือกไฟล์ที่ต้องการบันทึก";
  std::set<std::size_t> word_ends;
  for (std::string_view word : util::unicode::segment_words(thai))
    word_ends.insert(
        util::unicode::to_utf16(thai.substr(0, word.data() - thai.data() + word.size())).size());
  const std::vector<TextRun> runs = {{thai}};
  const Paragraph p(faces, runs, 10.5f);
  const auto lines = break_lines(p, 60);
  ASSERT_GE(lines.size(), 5u);
  for (const LineRange& line : lines) EXPECT_TRUE(word_ends.contains(line.end)) << line.end;
}

// French binds a sign to its neighbour with a no-break space ("Pour
// qui ?", "29 €", "« Pro »"): at no width does a line start with the sign
// or end with an opening guillemet, and the space stays for the reader.
TEST(PdfParagraph, NoBreakSpacesHoldTheirNeighboursTogether) {
  const PdfFaces faces = PdfFaces::read().value();
  std::string french;
  for (int i = 0; i < 3; ++i)
    french +=
        "Pour qui\u00A0? L’offre «\u00A0Pro\u00A0» coûte 29\u00A0€ par mois\u00A0; l’essai "
        "dure 14\u202Fjours. ";
  const std::vector<TextRun> runs = {{french}};
  const Paragraph p(faces, runs, 10.5f);
  EXPECT_EQ(std::ranges::count(p.text(), u'\u00A0'), 15);
  for (double width = 20; width <= 80; width += 0.5) {
    SCOPED_TRACE(width);
    for (const LineRange& line : break_lines(p, width)) {
      const std::u16string_view text = p.text().substr(line.start, line.end - line.start);
      for (std::u16string_view sign : {u"?", u"\u00BB", u"\u20AC", u";", u"jours", u"\u00A0"})
        EXPECT_FALSE(text.starts_with(sign)) << util::unicode::utf16_to_utf8(text);
      EXPECT_FALSE(text.ends_with(u"\u00AB")) << util::unicode::utf16_to_utf8(text);
      EXPECT_FALSE(text.ends_with(u"\u00A0")) << util::unicode::utf16_to_utf8(text);
    }
  }
}

// A figure space groups digits ("1 250 000" in a table): it is kept as it
// is, never collapsed, and no line breaks inside the number. White space
// that opens a paragraph, in one run or across runs, is not printed.
TEST(PdfParagraph, FigureSpacesAndLeadingWhiteSpace) {
  const PdfFaces faces = PdfFaces::read().value();
  std::string prices;
  for (int i = 0; i < 6; ++i)
    prices += "Plan " + std::to_string(i) + " costs 1\u2007250\u2007000 a year. ";
  const std::vector<TextRun> runs = {{prices}};
  const Paragraph p(faces, runs, 10.5f);
  EXPECT_EQ(std::ranges::count(p.text(), u'\u2007'), 12);
  for (double width = 25; width <= 80; width += 0.5) {
    SCOPED_TRACE(width);
    for (const LineRange& line : break_lines(p, width)) {
      const std::u16string_view text = p.text().substr(line.start, line.end - line.start);
      for (std::u16string_view part : {u"\u2007", u"250", u"000"})
        EXPECT_FALSE(text.starts_with(part)) << util::unicode::utf16_to_utf8(text);
    }
  }

  for (const std::vector<TextRun>& opening :
       {std::vector<TextRun>{{"\n  Lead in"}},
        std::vector<TextRun>{{" \t "}, {"  Lead", true}, {"  in "}}}) {
    EXPECT_EQ(util::unicode::utf16_to_utf8(Paragraph(faces, opening, 10.5f).text()), "Lead in");
  }
}

// A right-to-left paragraph is the left-to-right block mirrored: its lines
// end at the right edge, a list prefix stands right of the text, a quote's
// bar on the right; a Latin word inside keeps its place in the line.
// Its pieces are drawn from the right.
TEST(PdfParagraph, RightToLeftParagraphsAreSetFromTheRight) {
  std::string arabic =
      "\u0627\u0641\u062A\u062D \u0642\u0627\u0626\u0645\u0629 Settings \u062B\u0645 "
      "\u0627\u062E\u062A\u0631";
  std::string longer;
  for (int i = 0; i < 8; ++i) longer += arabic + " ";
  RecordingLayout r;
  const std::vector<TextRun> one = {{arabic}};
  lay_out_block(r.layout, Block::paragraph, one);
  std::vector<DrawnText> line = r.all<DrawnText>();
  EXPECT_EQ(fonts_of(line), (std::vector<std::size_t>{kArabic, kLatoRegular, kArabic}));
  ASSERT_EQ(line.size(), 3u);
  EXPECT_EQ(util::unicode::trim(line[1].text), "Settings");
  // Drawn in reading order, from the right, so the file's text reads so.
  double right = line.front().x_mm;
  for (const PlacedGlyph& g : line.front().glyphs) right += g.advance / 1000.0 * 10.5 * 0.3527778;
  EXPECT_NEAR(right, 190, 1e-3);
  EXPECT_GT(line[0].x_mm, line[1].x_mm);
  EXPECT_GT(line[1].x_mm, line[2].x_mm);

  RecordingLayout list;
  const std::vector<TextRun> item = {{longer}};
  lay_out_block(list.layout, Block::list_item, item, "\u2022");
  const std::vector<DrawnText> drawn = list.all<DrawnText>();
  ASSERT_GE(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].text, "\u2022");
  EXPECT_NEAR(drawn[0].x_mm, 210 - 28 + 1.6, 1e-4);

  RecordingLayout quote;
  quote.layout.y = 100;
  lay_out_block(quote.layout, Block::quote, item);
  const std::vector<Polyline> bars = quote.all<Polyline>();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NEAR(bars[0].points[0].x, (210 - 21.5) * 2.834646, 1e-3);
  for (const DrawnText& t : quote.all<DrawnText>()) EXPECT_GE(t.x_mm, 20 - 1e-4);
}

}  // namespace
}  // namespace quillory::exports::pdf
