// A two-page document made by the writer and the layout, checked with real
// PDF tools: qpdf for the structure, poppler for what a reader sees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/pdf/fonts.hpp"
#include "export/pdf/layout.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "export/pdf/writer.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports::pdf {
namespace {

using testing::run_tool;

std::string small_jpeg() {
  media::Picture picture(64, 36, media::PixelFormat::rgb);
  for (auto& byte : picture.pixels()) byte = 180;
  return media::encode_jpeg(picture, 90).value();
}

// Every block style, a picture, and enough text for a second page.
std::string smoke_pdf() {
  PdfFaces faces = PdfFaces::read().value();
  PdfDocument doc("Smoke \u00E9 test", kPageWidthMm, kPageHeightMm, kLayerName);
  doc.set_creator("Quillory");
  doc.set_producer("Quillory");
  doc.set_subject("A check of the writer");
  doc.set_keywords("pdf,layout");
  std::array<PdfFontId, kFaceCount> fonts;
  for (std::size_t i = 0; i < kFaceCount; ++i)
    fonts[i] = doc.embed_font(face_table()[i].bytes()).value();
  PdfLayout layout(faces, doc, fonts, doc.page(0));

  auto block = [&layout](Block kind, std::vector<TextRun> runs,
                         std::optional<std::string_view> prefix = std::nullopt) {
    lay_out_block(layout, kind, runs, prefix);
  };
  block(Block::heading1, {{"Alpha title", true}});
  block(Block::paragraph, {{"Prices: \u00E9 \u00DF \u20AC and "},
                           {"bold", true},
                           {" and "},
                           {"italic", false, true},
                           {"."}});
  block(Block::heading2, {{"Bravo section", true}});
  block(Block::list_item, {{"Charlie item"}}, "\u2022");
  block(Block::list_item, {{"Delta item"}}, "2.");
  block(Block::heading3, {{"Echo question", true}});
  block(Block::quote, {{"Foxtrot quote from the video."}});
  block(Block::heading4, {{"Golf detail", true}});
  PdfImageId picture = doc.add_jpeg(small_jpeg(), 64, 36, JpegColor::rgb);
  current_layer(layout).image(picture, 20, kPageHeightMm - layout.y - 50, 64 / (88.9 / 25.4));
  layout.y += 52;
  block(Block::caption, {{"Hotel caption", false, true}});
  for (int i = 0; i < 40; ++i) block(Block::paragraph, {{"India filler text for the page."}});
  block(Block::paragraph, {{"Juliet ends it."}});
  EXPECT_EQ(doc.page_count(), 2u);
  return doc.save().value();
}

TEST(PdfSmoke, RealToolsReadTheDocument) {
  quillory::testing::TempDir dir;
  const std::string file = (dir / "smoke.pdf").string();
  std::string bytes = smoke_pdf();
  EXPECT_TRUE(bytes.starts_with("%PDF-1.3\n"));
  quillory::testing::write_file(file, bytes);

  run_tool("qpdf", {"--check", file});

  std::string info = run_tool("pdfinfo", {file}).out;
  for (const char* line :
       {"Title:           Smoke \u00E9 test\n", "Subject:         A check",
        "Keywords:        pdf,layout\n", "Creator:         Quillory\n",
        "Producer:        Quillory\n", "Pages:           2\n",
        "Page size:       595.276 x 841.89 pts (A4)\n", "PDF version:     1.3\n"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }

  std::string fonts = run_tool("pdffonts", {file}).out;
  for (const char* face : {"Lato-Regular ", "Lato-Bold ", "Lato-Italic "}) {
    auto at = fonts.find(face);
    ASSERT_NE(at, std::string::npos) << fonts;
    std::string row = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(row.find("CID TrueType"), std::string::npos) << row;
    EXPECT_NE(row.find("Identity-H"), std::string::npos) << row;
    EXPECT_NE(row.find("yes yes yes"), std::string::npos) << row;  // embedded, subset, mapped
  }

  // The picture keeps its JPEG bytes, drawn 88.9 mm wide (18 pixels per inch).
  std::string images = run_tool("pdfimages", {"-list", file}).out;
  EXPECT_NE(images.find("   1     0 image      64    36  rgb     3   8  jpeg   yes"),
            std::string::npos)
      << images;
  EXPECT_NE(images.find(" 18    18 "), std::string::npos) << images;

  std::string text = run_tool("pdftotext", {"-enc", "UTF-8", file, "-"}).out;
  EXPECT_NE(text.find("\u00E9 \u00DF \u20AC"), std::string::npos) << text;
  std::size_t at = 0;
  for (const char* word : {"Alpha", "bold", "italic", "Bravo", "Charlie", "Delta", "Echo",
                           "Foxtrot", "Golf", "Hotel", "India", "Juliet"}) {
    at = text.find(word, at);
    EXPECT_NE(at, std::string::npos) << word;
    if (at == std::string::npos) break;
  }
  EXPECT_NE(text.find('\f'), text.rfind('\f'));  // two pages
}

}  // namespace
}  // namespace quillory::exports::pdf
