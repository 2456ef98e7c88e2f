// The PDF text layout with the embedded Lato faces, drawing on recording
// pages: measures, cleaning, runs, line breaking, page breaks and block
// styles.
#include "export/pdf/layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/pdf/recording_layout.hpp"

namespace quillory::exports::pdf {
namespace {

using testing::DrawnText;
using testing::Polyline;
using testing::RecordingPages;

// Lays out single blocks with lay_out_block and checks the drawn texts, the quote bars and where
// the cursor layout.y ends. The cursor runs down from the top of the page in millimetres, starting
// at 22, and a line may end at 273 at the latest; recorded positions count up from the bottom
// edge, so the tests subtract from 297. The fixture holds one document with its first page already
// added, and tests that try several start heights build their own document and layout for each.
// Other tests call the measuring, cleaning and run-collecting functions directly.
constexpr PdfFontId kRegular{0};
constexpr PdfFontId kBold{1};

class LayoutTest : public ::testing::Test {
 protected:
  // The default of 10.5 is the paragraph size, so widths measured here can be compared with drawn
  // paragraph and list lines.
  float width(std::string_view text, FaceStyle style, float size = 10.5f) const {
    return measure_text_width(layout_, text, style, size);
  }
  // Uses at(), so asking for a page that was never added throws instead of reading past the end.
  std::vector<DrawnText> texts(std::size_t page) const {
    return doc_.pages.at(page).of<DrawnText>();
  }
  std::vector<DrawnText> all_texts() const {
    std::vector<DrawnText> out;
    for (std::size_t i = 0; i < doc_.pages.size(); ++i)
      for (auto& t : texts(i)) out.push_back(t);
    return out;
  }
  std::vector<Polyline> bars() const {
    std::vector<Polyline> out;
    for (const auto& page : doc_.pages)
      for (auto& line : page.of<Polyline>()) out.push_back(line);
    return out;
  }
  // The text becomes a single run, neither bold nor italic.
  void paragraph(std::string text) {
    std::vector<TextRun> runs = {{std::move(text)}};
    lay_out_block(layout_, Block::paragraph, runs);
  }

  PdfFaces faces_ = PdfFaces::read().value();
  RecordingPages doc_;
  // Members are initialised in the order they are declared, and this one is built from faces_ and
  // doc_, so it has to stay below them. Adding the page here is what makes page 0 exist before a
  // test starts.
  PdfLayout layout_{faces_, doc_, testing::face_fonts(),
                    doc_.add_page(kPageWidthMm, kPageHeightMm, kLayerName)};
};

TEST_F(LayoutTest, LatoMeasures) {
  for (FaceStyle style : kFaceStyles) EXPECT_EQ(faces_.face(style).units_per_em(), 2000);
  // Kerned by the font (8.633 and 8.801 mm as the sum of the letters).
  EXPECT_NEAR(width("Hello", FaceStyle::regular), 8.575, 0.001);
  EXPECT_NEAR(width("Hello", FaceStyle::bold), 8.744, 0.001);
  // Measured apart, H and "ello" lose the kerning between H and e, 8.633 - 8.575 = 0.058 mm. Text
  // therefore has to be measured in the pieces it is drawn in.
  EXPECT_NEAR(width("H", FaceStyle::regular) + width("ello", FaceStyle::regular), 8.633, 0.001);
  EXPECT_NEAR(width(" ", FaceStyle::regular), 0.948, 0.001);
  EXPECT_NEAR(width("\u2022", FaceStyle::regular), 2.148, 0.001);
  // A space and a word measure as the two apart; a character no face has
  // measures as the box drawn for it.
  EXPECT_FLOAT_EQ(width(" Hello", FaceStyle::italic),
                  width(" ", FaceStyle::italic) + width("Hello", FaceStyle::italic));
  EXPECT_FLOAT_EQ(width("\U0001F600", FaceStyle::regular), width("\u25A1", FaceStyle::regular));
  // The equality above would also hold if both widths were zero; this makes sure the box takes up
  // room.
  EXPECT_GT(width("\U0001F600", FaceStyle::regular), 1.0f);
}

TEST_F(LayoutTest, SanitizeDropsControlsAndKeepsEveryOtherCharacter) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A tab or line break turns into a space, and a carriage return with its line feed into one
  // space, not two. No-break spaces stay as they are, since turning them into plain spaces would
  // allow line breaks there. Zero-width characters and variation selectors vanish without a space,
  // and a byte that is not valid UTF-8 becomes U+FFFD.
  for (const auto& c : std::to_array<Case>({
           {"a\tb\u00A0c\u202Fd", "a b\u00A0c\u202Fd"},
           {"a\u200Bb\u200Dc\uFE0Fd\u0007e\u0085f\u007F", "abcdef"},
           {"First part.\nNext", "First part. Next"},
           {"one\r\ntwo\rthree", "one two three"},
           {"\u00E9 \u00DF \u20AC", "\u00E9 \u00DF \u20AC"},
           {"ok \U0001F600!", "ok \U0001F600!"},
           {"\u4E2D\u6587 \u0627\u0644", "\u4E2D\u6587 \u0627\u0644"},
           {"bad \xFF byte", "bad \uFFFD byte"},
       })) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_pdf_text(c.in), c.out);
  }
}

TEST_F(LayoutTest, RunsComeFromTheNodesOwnTextChildren) {
  // Beside two well-formed texts stand an empty text, a hard break, a nested paragraph, a text
  // that is a number, and marks given as a string instead of an array.
  auto node = nlohmann::json::parse(R"({"type":"paragraph","content":[
      {"type":"text","text":"a","marks":[{"type":"bold"},{"type":"link","attrs":{"href":"x"}}]},
      {"type":"text","text":""},
      {"type":"hardBreak"},
      {"type":"paragraph","content":[{"type":"text","text":"nested"}]},
      {"type":"text","text":"b","marks":[{"type":"italic"},{"type":"bold"}]},
      {"type":"text","text":7},
      {"type":"text","text":"c","marks":"bold"}]})");
  // The link mark adds nothing and the order of marks does not matter. Bad marks cost a text its
  // style but not its words, so "c" stays as plain text; the nested paragraph is not entered.
  EXPECT_EQ(collect_text_runs(node),
            (std::vector<TextRun>{{"a", true, false}, {"b", true, true}, {"c", false, false}}));
  EXPECT_TRUE(collect_text_runs(nlohmann::json::parse(R"({"type":"paragraph"})")).empty());
  // Content that is an object and not an array counts as no content.
  EXPECT_TRUE(collect_text_runs(nlohmann::json::parse(R"({"content":{"text":"x"}})")).empty());
}

TEST_F(LayoutTest, AHeadingThatDoesNotFitStartsAPageWithoutItsSpaceBefore) {
  // The heading's own line would fit: 250 + 8 before it + 7 for the line is 265, short of 273. It
  // moves because a heading also asks for room below itself, so that it is not left alone at the
  // foot of a page.
  layout_.y = 250;
  std::vector<TextRun> runs = {{"Heading", true}};
  lay_out_block(layout_, Block::heading2, runs);
  ASSERT_EQ(doc_.pages.size(), 2u);
  EXPECT_EQ(doc_.sizes.at(1), (RecordingPages::PageSize{210, 297, "Layer"}));
  EXPECT_TRUE(texts(0).empty());
  ASSERT_EQ(texts(1).size(), 1u);
  // The baseline lies 5.18 mm below the top margin of 22. Had the 8 mm before the heading been
  // kept on the new page, it would be at 35.18.
  EXPECT_NEAR(kPageHeightMm - texts(1)[0].y_mm, 27.18, 1e-4);
  EXPECT_EQ(texts(1)[0].font, kBold);
  EXPECT_EQ(texts(1)[0].size_pt, 15);
  EXPECT_FLOAT_EQ(layout_.y, 22 + 7 + 1.8f);
}

TEST_F(LayoutTest, ALineFitsWhenItEndsExactlyAtTheBottom) {
  // A paragraph line is 5.5 mm high: from 267.5 it ends at exactly 273 and stays, from 267.6 it
  // ends at 273.1 and moves to a second page.
  for (float y : {267.5f, 267.6f}) {
    SCOPED_TRACE(y);
    RecordingPages doc;
    PdfLayout layout{faces_, doc, layout_.fonts, doc.add_page(210, 297, "Layer")};
    layout.y = y;
    std::vector<TextRun> runs = {{"One line."}};
    lay_out_block(layout, Block::paragraph, runs);
    EXPECT_EQ(doc.pages.size(), y == 267.5f ? 1u : 2u);
  }
}

TEST_F(LayoutTest, AWordWiderThanTheBlockIsCutBetweenCharacters) {
  // At 400 mm or more, the word needs at least three lines of the 170 mm left between the two 20
  // mm margins, so at least two of them must be full.
  std::string address = "https";
  while (width(address, FaceStyle::regular) < 400) address += "abcdefghij";
  paragraph(address + " next");
  std::vector<DrawnText> lines = all_texts();
  ASSERT_GE(lines.size(), 3u);
  std::string joined;
  // Stops before the last line, which need not be full and also carries the word that follows.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_LE(width(lines[i].text, FaceStyle::regular), 170);
    EXPECT_GT(width(lines[i].text + "a", FaceStyle::regular), 170);  // filled to the edge
    EXPECT_EQ(lines[i].x_mm, 20);
    joined += lines[i].text;
  }
  const std::string& last = lines.back().text;
  ASSERT_TRUE(last.ends_with(" next"));
  joined += last.substr(0, last.size() - 5);
  // With the five characters of " next" taken off, the pieces must add up to the exact word:
  // nothing lost at a cut and no hyphen put in.
  EXPECT_EQ(joined, address);
  EXPECT_NEAR(lines[0].y_mm - lines[1].y_mm, 5.5, 1e-4);
}

// Runs join as written: no space is added where one run ends, in Latin
// text or in Japanese, and repeated white space prints as one space.
TEST_F(LayoutTest, RunsJoinAsWritten) {
  std::vector<TextRun> runs = {
      {"word", true}, {".", false}, {"  next  \t "}, {"\u91CD\u8981", true}, {"\u3067\u3059"}};
  lay_out_block(layout_, Block::paragraph, runs);
  std::vector<DrawnText> drawn = texts(0);
  std::vector<std::string> pieces;
  for (const DrawnText& t : drawn) pieces.push_back(t.text);
  // Pieces follow faces, not runs. The full stop and "next" are both Regular and merge, and so do
  // the two Japanese runs although only one is bold, since both end up in the same face.
  EXPECT_EQ(pieces, (std::vector<std::string>{"word", ". next ", "\u91CD\u8981\u3067\u3059"}));
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].font, kBold);
  EXPECT_EQ(drawn[1].font, kRegular);
  EXPECT_EQ(drawn[2].font, PdfFontId{11});  // the CJK face has no bold
  // The full stop starts exactly where the bold word ends, with no gap between the runs.
  EXPECT_NEAR(drawn[1].x_mm, 20 + width("word", FaceStyle::bold), 1e-5);
  EXPECT_EQ(drawn[1].y_mm, drawn[0].y_mm);
}

TEST_F(LayoutTest, EmptyBlocksDrawNothingButKeepTheirSpace) {
  // The zero-width space is removed and the spaces around it are not printed, so there is no line:
  // the cursor moves by the 2.8 mm after a paragraph, without the 5.5 of a line.
  paragraph(" \u200B ");
  EXPECT_FLOAT_EQ(layout_.y, 22 + 2.8f);
  lay_out_block(layout_, Block::heading2, {});
  // The heading adds its 8 mm before and 1.8 mm after, but not the 7 mm of a line.
  EXPECT_FLOAT_EQ(layout_.y, 22 + 2.8f + 8 + 1.8f);
  layout_.y = 250;
  lay_out_block(layout_, Block::heading3, {});  // 255 + 2 × 6 + 14 > 273
  EXPECT_EQ(doc_.pages.size(), 2u);
  // The page check runs for an empty heading too. On the new page its 5 mm before are dropped, as
  // for a heading with text, which leaves 22 + 1.8.
  EXPECT_FLOAT_EQ(layout_.y, 22 + 1.8f);
  EXPECT_TRUE(all_texts().empty());
  EXPECT_TRUE(doc_.pages[0].ops.empty());
}

TEST_F(LayoutTest, ListPrefixesEndBeforeTheItemText) {
  std::vector<TextRun> runs = {{"Item"}};
  lay_out_block(layout_, Block::list_item, runs, "\u2022");
  lay_out_block(layout_, Block::list_item, runs, "10.");
  std::vector<DrawnText> drawn = texts(0);
  // Each item gives two pieces, the prefix first and then the text, so the even positions are
  // prefixes.
  ASSERT_EQ(drawn.size(), 4u);
  EXPECT_EQ(drawn[0].text, "\u2022");
  EXPECT_EQ(drawn[0].font, kRegular);
  // The text starts at 28 and the prefix ends 1.6 mm before it; with the bullet 2.148 mm wide, 28
  // - 1.6 - 2.148 = 24.252.
  EXPECT_NEAR(drawn[0].x_mm, 24.25, 0.005);
  EXPECT_EQ(drawn[1].x_mm, 28);
  EXPECT_EQ(drawn[2].text, "10.");
  // Prefixes are aligned by their right edge, so a wider number grows to the left and the item
  // text stays at 28.
  EXPECT_NEAR(drawn[2].x_mm + width("10.", FaceStyle::regular), 28 - 1.6, 1e-5);
  // A prefix shares the line of its text and adds no height.
  EXPECT_FLOAT_EQ(layout_.y, 22 + 2 * (5.5f + 1.2f));
}

TEST_F(LayoutTest, AQuoteOnOnePageHasItsBar) {
  layout_.y = 100;
  std::vector<TextRun> runs = {{"Said on the video."}};
  lay_out_block(layout_, Block::quote, runs);
  std::vector<Polyline> drawn = bars();
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].points.size(), 2u);
  // Bar points are in PDF units, 2.834646 to the millimetre, unlike the text positions. 60.944889
  // is 21.5 mm, between the margin at 20 and the quote text at 27.
  EXPECT_NEAR(drawn[0].points[0].x, 60.944889, 1e-4);
  EXPECT_NEAR(drawn[0].points[1].x, 60.944889, 1e-4);
  EXPECT_NEAR(drawn[0].points[0].y, (297 - 100) * 2.834646, 1e-3);
  // The bar starts at the top of the block, at 100, and stops 1 mm short of the end of its line at
  // 105.5.
  EXPECT_NEAR(drawn[0].points[1].y, (297 - (105.5 - 1)) * 2.834646, 1e-3);
  auto& ops = doc_.pages[0].ops;
  auto bar = std::find(ops.begin(), ops.end(), testing::CanvasOp{drawn[0]});
  // The colour and line width are looked up in the two operations before the bar, so at least two
  // must exist. They have to come directly before it to apply to this stroke.
  ASSERT_GE(bar - ops.begin(), 2);
  const testing::CanvasOp stroke = testing::StrokeColor{{0.6, 0.7, 0.95}};
  const testing::CanvasOp line_width = testing::LineWidth{1.6};
  EXPECT_EQ(*(bar - 2), stroke);
  EXPECT_EQ(*(bar - 1), line_width);
  EXPECT_EQ(texts(0).at(0).x_mm, 27);
  EXPECT_FLOAT_EQ(layout_.y, 105.5f + 3);
}

TEST_F(LayoutTest, AQuoteThatChangesPagesHasNoBar) {
  std::string long_quote;
  for (int i = 0; i < 60; ++i) long_quote += "words of the speaker ";
  struct Case {
    float y;
    std::string text;
  };
  // Moved whole by its keep check; running over the page end.
  for (const auto& c : std::to_array<Case>({{265, long_quote}, {240, long_quote}})) {
    SCOPED_TRACE(c.y);
    RecordingPages doc;
    PdfLayout layout{faces_, doc, layout_.fonts, doc.add_page(210, 297, "Layer")};
    layout.y = c.y;
    std::vector<TextRun> runs = {{c.text}};
    lay_out_block(layout, Block::quote, runs);
    EXPECT_EQ(doc.pages.size(), 2u);
    for (const auto& page : doc.pages) EXPECT_TRUE(page.of<Polyline>().empty());
    // Tells the two cases apart: from 265 the first page stays empty because the whole quote
    // moved, from 240 it holds the first lines. Neither page has a bar in either case.
    EXPECT_EQ(doc.pages[0].of<DrawnText>().empty(), c.y == 265);
  }
}

TEST_F(LayoutTest, LineBreaksInsideATextSeparateWords) {
  paragraph("First part.\nNext");
  std::vector<DrawnText> drawn = texts(0);
  // One piece means that the line feed neither ended the line nor split the text.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "First part. Next");
}

}  // namespace
}  // namespace quillory::exports::pdf
