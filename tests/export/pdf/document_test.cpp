// The article walk and page numbers on recording pages, and the document
// information of the written file.
#include "export/pdf/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/document_nodes.hpp"
#include "export/pdf/recording_layout.hpp"
#include "export/pdf/syntax.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports::pdf {
namespace {

using namespace nodes;
using testing::DrawnText;
using testing::FillColor;
using testing::RecordingLayout;

// Feeds small JSON articles to lay_out_document and compares what the recording pages hold: texts,
// fonts, sizes, positions and pictures. The cursor layout.y tells how much height the blocks took,
// gaps included. Page numbers come from a separate number_pages call, made once the layout is
// complete, and expect_page_number checks them as the last thing drawn on a page. The
// WriteArticlePdf tests run the whole export instead and search the finished bytes and the
// warnings. This loader answers nullopt for any source, for articles whose pictures play no part.
std::optional<std::string> no_pictures(std::string_view) { return std::nullopt; }

std::vector<std::string> drawn_texts(const RecordingLayout& r) {
  std::vector<std::string> out;
  for (const DrawnText& t : r.all<DrawnText>()) out.push_back(t.text);
  return out;
}

// The page number drawn last on `page`: its text, centre and baseline.
void expect_page_number(const testing::RecordingCanvas& page, const std::string& text,
                        const RecordingLayout& r) {
  // The colour is read from the last operation but one, so a page with fewer than two would be
  // indexed out of range. A failing ASSERT leaves this helper only; the calling test goes on.
  ASSERT_GE(page.ops.size(), 2u);
  const auto* number = std::get_if<DrawnText>(&page.ops.back());
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->text, text);
  EXPECT_EQ(number->font, testing::kRegularFont);
  EXPECT_EQ(number->size_pt, 8.5);
  // The number is centred on the 210 mm page: its left edge plus half its measured width must give
  // 105. The width is measured in the face and size it is drawn in.
  EXPECT_NEAR(number->x_mm + measure_text_width(r.layout, text, FaceStyle::regular, 8.5f) / 2, 105,
              1e-4);
  EXPECT_EQ(number->y_mm, 12);
  // The grey must be set directly before the number, or the number would take the colour of
  // whatever was drawn before it.
  EXPECT_EQ(page.ops[page.ops.size() - 2], testing::CanvasOp(FillColor{{0.55, 0.57, 0.62}}));
}

TEST(ArticleWalk, AnEmptyDocumentIsOneNumberedPage) {
  // Three ways to have no blocks: no content key, an empty content array, and a value that is not
  // an object at all. Each must still give one page.
  for (const json& document : {json{{"type", "doc"}}, doc(json::array()), json("text")}) {
    RecordingLayout r;
    lay_out_document(r.layout, document, no_pictures);
    number_pages(r.layout);
    ASSERT_EQ(r.doc.pages.size(), 1u);
    EXPECT_EQ(drawn_texts(r), std::vector<std::string>{"1 / 1"});
    expect_page_number(r.doc.pages[0], "1 / 1", r);
  }
}

TEST(ArticleWalk, HeadingLevelsHaveTheirOwnPdfRule) {
  struct Case {
    json level;
    double size_pt;
  };
  // Levels 0 and 1 share the largest size and everything from 4 up the smallest. A level that is a
  // string, null, negative or a floating-point number gets 15, the size of level 2, so 1.0 does
  // not count as 1. The last row is the largest 64-bit unsigned value: read as a signed number it
  // would be -1 and get 15, so 11 shows that it is compared unsigned.
  const auto cases = std::to_array<Case>({{0, 22},
                                          {1, 22},
                                          {2, 15},
                                          {3, 12.5},
                                          {4, 11},
                                          {5, 11},
                                          {6, 11},
                                          {"2", 15},
                                          {nullptr, 15},
                                          {-1, 15},
                                          {1.0, 15},
                                          {18446744073709551615ull, 11}});
  json content = json::array();
  // The index in the text ties each drawn heading to its case, so a heading that is lost or out of
  // order shows up by name.
  for (std::size_t i = 0; i < cases.size(); ++i)
    content.push_back(heading(cases[i].level, "H" + std::to_string(i)));
  // Marks are ignored: a heading is one Bold run of all its texts.
  content.push_back(block("heading", {text("a", {mark("italic")}), text(" b")}));
  RecordingLayout r;
  lay_out_document(r.layout, doc(content), no_pictures);

  std::vector<DrawnText> drawn = r.all<DrawnText>();
  // One more than the cases, for the heading with marks: its two text nodes must come out as a
  // single piece. The loop below indexes by case and relies on this count.
  ASSERT_EQ(drawn.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].level.dump());
    EXPECT_EQ(drawn[i].text, "H" + std::to_string(i));
    EXPECT_EQ(drawn[i].size_pt, cases[i].size_pt);
    EXPECT_EQ(drawn[i].font, testing::kBoldFont);
  }
  EXPECT_EQ(drawn.back().text, "a b");
  EXPECT_EQ(drawn.back().font, testing::kBoldFont);
}

TEST(ArticleWalk, ListsQuotesAndParagraphs) {
  json nested_list = block("bulletList", {item({"nested"})});
  // The middle item holds an empty paragraph, to show what an item without text does to the
  // numbering and to the height.
  json ordered = block("orderedList",
                       {item({"a"}), block("listItem", {block("paragraph")}), item({"c", "more"})});
  // The start value has no effect: the numbers expected below begin at 1.
  ordered["attrs"] = {{"start", 5}};
  json document = doc({
      block("bulletList", {block("listItem", {paragraph("first"), nested_list})}),
      ordered,
      block("blockquote", {paragraph("said"), paragraph("twice")}),
      block("paragraph", {text("plain "), text("bold", {mark("bold")})}),
      {{"type", "Paragraph"}, {"content", {text("skipped")}}},
  });
  RecordingLayout r;
  lay_out_document(r.layout, document, no_pictures);

  // The nested list is not drawn, and neither is the node whose type is spelled with a capital P.
  // The empty item prints no "2." but still uses up its number, so the next one is "3.".
  // Paragraphs inside one item or quote are joined with a space, while "plain " and "bold" stay
  // two pieces because their faces differ.
  EXPECT_EQ(drawn_texts(r), (std::vector<std::string>{"\u2022", "first", "1.", "a", "3.", "c more",
                                                      "said twice", "plain ", "bold"}));
  std::vector<DrawnText> drawn = r.all<DrawnText>();
  EXPECT_EQ(drawn[6].x_mm, 27);  // the quote style
  // Three bullet and numbered items of one line, the empty item's 1.2 mm,
  // the end gaps of both lists, then the quote and the paragraph.
  const float lists = 1 * (5.5f + 1.2f) + 1.8f + 2 * (5.5f + 1.2f) + 1.2f + 1.8f;
  // The lists come to 8.5 + 16.4 = 24.9 mm, so the cursor ends at 22 + 24.9 + 8.5 + 8.3 = 63.7. A
  // nested or skipped block that took any height would show here.
  EXPECT_NEAR(r.layout.y, 22 + lists + 5.5f + 3.0f + 5.5f + 2.8f, 1e-4);
}

TEST(ArticleWalk, PicturesComeThroughTheLoaderAndMissingOnesLeaveNoGap) {
  quillory::testing::TempDir dir;
  media::Picture still(64, 36, media::PixelFormat::rgb);
  quillory::testing::write_file(dir / "job/frames/f1.jpg", media::encode_jpeg(still, 90).value());
  // A valid picture next to the job folder, not in it: when it fails to load, the reason is its
  // place and not its content.
  quillory::testing::write_file(dir / "outside.jpg", media::encode_jpeg(still, 90).value());
  const PictureLoader loader = job_picture_loader(dir / "job");

  RecordingLayout with_gaps;
  // Between the two paragraphs stand a file that does not exist, a relative path that climbs out
  // of the job folder, an absolute path and a videoFrame without attributes. None may leave a
  // picture, a caption or a gap.
  lay_out_document(with_gaps.layout,
                   doc({paragraph("one"),
                        picture("frames/missing.jpg", "alt", "caption"),
                        picture("../outside.jpg", "", "caption"),
                        picture((dir / "outside.jpg").string()),
                        {{"type", "videoFrame"}},
                        paragraph("two")}),
                   loader);
  RecordingLayout without;
  lay_out_document(without.layout, doc({paragraph("one"), paragraph("two")}), no_pictures);
  EXPECT_TRUE(with_gaps.doc.jpegs.empty());
  // Comparing whole operation lists also covers positions, so a caption drawn without its picture
  // or a shifted second paragraph would fail.
  EXPECT_EQ(with_gaps.doc.pages[0].ops, without.doc.pages[0].ops);
  EXPECT_EQ(with_gaps.layout.y, without.layout.y);

  std::vector<std::string> asked;
  RecordingLayout placed;
  lay_out_document(placed.layout,
                   doc({picture("frames/f1.jpg", "alt", "Cap"), heading(2, "h"),
                        block("blockquote", {picture("frames/f1.jpg")}), picture("")}),
                   [&](std::string_view src) {
                     asked.emplace_back(src);
                     return loader(src);
                   });
  // The picture inside the quote is never asked for, which is why the same source appears once.
  // The empty source does reach the loader, so a loader has to cope with it.
  EXPECT_EQ(asked, (std::vector<std::string>{"frames/f1.jpg", ""}));
  ASSERT_EQ(placed.doc.jpegs.size(), 1u);
  // The caption is drawn and the alternative text is not.
  EXPECT_EQ(drawn_texts(placed), (std::vector<std::string>{"Cap", "h"}));
}

TEST(ArticleWalk, EveryPageIsNumberedOfTheTotal) {
  // A paragraph takes 5.5 + 2.8 = 8.3 mm. From 22, the 30th starts at 262.7 and ends at 268.2,
  // above the bottom at 273; a 31st would end at 276.5. So 661 paragraphs fill 22 pages and put
  // one line on a 23rd.
  json content = json::array();
  // One line and 2.8 mm each: 30 to a page.
  for (int i = 0; i < 22 * 30 + 1; ++i) content.push_back(paragraph("Filler line."));
  RecordingLayout r;
  lay_out_document(r.layout, doc(content), no_pictures);
  // Each number names the total, so this has to wait until the last page exists.
  number_pages(r.layout);
  ASSERT_EQ(r.doc.pages.size(), 23u);
  for (std::size_t i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    expect_page_number(r.doc.pages[i], std::to_string(i + 1) + " / 23", r);
  }
}

// Information strings keep every character (UTF-16 with a byte-order mark
// when not plain ASCII) and lose only control characters; only the faces
// something is drawn in are embedded.
TEST(WriteArticlePdf, DocumentInformationKeepsItsText) {
  // The empty keyword is not dropped: the keywords are joined with commas, and the expected string
  // ends in 002C, the comma before it.
  const std::vector<std::string> keywords = {"one", "t\u6a19o", ""};
  auto pdf = write_article_pdf(doc({paragraph("Body")}), "A\u6a19B \U0001F600", "Sub\tject\u0007",
                               keywords, "en", no_pictures);
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  const std::string& bytes = pdf->bytes;
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n"));
  // The emoji lies beyond 16 bits and is written as the surrogate pair D83D DE00. In the subject
  // the tab becomes a space and the bell character goes, which leaves plain ASCII and therefore a
  // readable string in parentheses.
  EXPECT_NE(bytes.find("<< /Title <FEFF00416A1900420020D83DDE00> /Subject (Sub ject) /Keywords "
                       "<FEFF006F006E0065002C00746A19006F002C> /Creator (Quillory) /Producer "
                       "(Quillory) >>"),
            std::string::npos)
      << bytes.substr(0, 400);
  // In a PDF, the name of a font embedded in part has a tag and a plus sign in front, so the
  // search starts at the plus.
  EXPECT_NE(bytes.find("+Lato-Regular /Encoding"), std::string::npos);
  EXPECT_EQ(bytes.find("Lato-Bold"), std::string::npos);
  EXPECT_EQ(bytes.find("Lato-Italic"), std::string::npos);
  EXPECT_TRUE(pdf->warnings.empty());  // the title is not printed
}

TEST(WriteArticlePdf, CharactersNoFaceHasAreBoxesAndWarnedAboutOnce) {
  // Three missing characters, two of them different, in two paragraphs and a heading: the warning
  // is given per document, not per character, block or face.
  auto pdf = write_article_pdf(
      doc({paragraph("Smile \U0001F600"), paragraph("Again \U0001F680"), heading(2, "\U0001F600")}),
      "T", "", {}, "en", no_pictures);
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_EQ(pdf->warnings, std::vector<std::string>{std::string(kMissingCharactersWarning)});

  // One box per character as the reader sees it (a thumb with its skin
  // tone, a flag), copied as the characters it stands for.
  const std::string text = "Smile \U0001F600 \U0001F44D\U0001F3FD\U0001F1E9\U0001F1EA";
  RecordingLayout r;
  lay_out_document(r.layout, doc({paragraph(text)}), no_pictures);
  EXPECT_TRUE(r.layout.missing_characters);
  std::vector<DrawnText> drawn = r.all<DrawnText>();
  // A box does not split the line: the text stays one piece in the Regular face, because the box
  // is a glyph of that face.
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, text);
  EXPECT_EQ(drawn[0].font, testing::kRegularFont);
  const auto box = r.faces.face(FaceStyle::regular).glyph_for(U'\u25A1');
  ASSERT_TRUE(box);
  std::vector<std::string> boxes;
  // Picks out the glyphs drawn as the box and the text each one carries. The five code points
  // after "Smile " and the space must give three boxes: one alone, then two pairs.
  for (const PlacedGlyph& g : drawn[0].glyphs)
    if (g.glyph == *box) boxes.push_back(g.text);
  EXPECT_EQ(boxes, (std::vector<std::string>{"\U0001F600", "\U0001F44D\U0001F3FD",
                                             "\U0001F1E9\U0001F1EA"}));
}

}  // namespace
}  // namespace quillory::exports::pdf
