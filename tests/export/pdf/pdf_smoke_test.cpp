// A two-page document made by the writer and the layout, checked with real
// PDF tools: qpdf for the structure, poppler for what a reader sees.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/document_nodes.hpp"
#include "export/pdf/document.hpp"
#include "export/pdf/fonts.hpp"
#include "export/pdf/layout.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "export/pdf/writer.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports::pdf {
namespace {

using nlohmann::json;
using testing::run_tool;

// Builds PDFs in two ways, block by block through the layout and whole through write_article_pdf,
// saves them in a temporary directory and checks what external tools report about them. smoke_pdf
// sets a fixed sequence of blocks around this flat 64 x 36 JPEG, and the first test looks for the
// same words, picture size and page count in the tools' output, so the two have to change
// together. The second test counts the image objects behind repeated pictures.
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
  // Font i is embedded from face i of the table, so the ids handed to the layout keep the table's
  // order.
  for (std::size_t i = 0; i < kFaceCount; ++i)
    fonts[i] = doc.embed_font(face_table()[i].bytes()).value();
  PdfLayout layout(faces, doc, fonts, doc.page(0));

  // Sets one block on the shared layout, so the order of calls is the reading order. A run is its
  // text, then a bold flag, then an italic flag; the prefix is the marker of a list item.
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
  // The canvas measures y from the bottom edge and layout.y runs from the top, so the picture's
  // lower edge lands 50 mm below the cursor. The last argument is pixels per inch: 88.9 mm is 3.5
  // inches, 64 / 3.5 is about 18.29, and 36 pixels at that density are about 50 mm high.
  current_layer(layout).image(picture, 20, kPageHeightMm - layout.y - 50, 64 / (88.9 / 25.4));
  // Drawing straight on the layer does not move the cursor. 52 steps past the 50 mm picture and
  // leaves a 2 mm gap; without it the caption would overprint the picture.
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
  EXPECT_TRUE(bytes.starts_with("%PDF-1.4\n"));
  quillory::testing::write_file(file, bytes);

  run_tool("qpdf", {"--check", file});

  std::string info = run_tool("pdfinfo", {file}).out;
  // The column padding is pdfinfo's own and is part of the match. All entries but the subject end
  // in a newline, so a longer value fails.
  for (const char* line :
       {"Title:           Smoke \u00E9 test\n", "Subject:         A check",
        "Keywords:        pdf,layout\n", "Creator:         Quillory\n",
        "Producer:        Quillory\n", "Pages:           2\n",
        "Page size:       595.276 x 841.89 pts (A4)\n", "PDF version:     1.4\n"}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }

  std::string fonts = run_tool("pdffonts", {file}).out;
  // The trailing space ends the name, so a longer name with the same start does not match.
  for (const char* face : {"Lato-Regular ", "Lato-Bold ", "Lato-Italic "}) {
    auto at = fonts.find(face);
    ASSERT_NE(at, std::string::npos) << fonts;
    // Cut from the face name to the end of its line, so the checks below read this font's columns
    // and not those of another row.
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
    // Each search starts at the previous hit, so the words must come in the order they were set.
    // The break keeps one missing word from failing all the later ones, since a search from npos
    // finds nothing.
    at = text.find(word, at);
    EXPECT_NE(at, std::string::npos) << word;
    if (at == std::string::npos) break;
  }
  // pdftotext ends each page with a form feed. With one the two positions are equal, with none
  // both are npos, so only two or more pass.
  EXPECT_NE(text.find('\f'), text.rfind('\f'));  // two pages
}

// A still placed again and again is embedded once and drawn by reference:
// ten frames placed sixty times are ten image objects, and the file is
// about the size of the ten pictures.
TEST(PdfSmoke, APicturePlacedAgainIsOneImageObject) {
  std::map<std::string, std::string, std::less<>> pictures;
  std::size_t picture_bytes = 0;
  for (int i = 0; i < 10; ++i) {
    media::Picture noise(320, 180, media::PixelFormat::rgb);
    // Noise compresses poorly, so the pictures make up the bulk of the file and the size check at
    // the end can notice copies. A seed for each picture makes the ten differ.
    std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(i + 1);
    for (auto& byte : noise.pixels())
      byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string src = "frames/f" + std::to_string(i) + ".jpg";
    pictures[src] = media::encode_jpeg(noise, 90).value();
    picture_bytes += pictures[src].size();
  }
  json content = json::array();
  for (int i = 0; i < 60; ++i)
    content.push_back(nodes::picture("frames/f" + std::to_string(i % 10) + ".jpg"));
  auto pdf =
      write_article_pdf(nodes::doc(content), "Stills", "", {}, "en", [&](std::string_view src) {
        auto it = pictures.find(src);
        return it == pictures.end() ? std::nullopt : std::optional(it->second);
      });
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  quillory::testing::TempDir dir;
  const std::string file = (dir / "stills.pdf").string();
  quillory::testing::write_file(file, pdf->bytes);
  run_tool("qpdf", {"--check", file});

  // page num type width height color comp bpc enc interp object ID ...
  std::istringstream rows(run_tool("pdfimages", {"-list", file}).out);
  std::string row;
  // The column titles and the rule under them are not pictures.
  std::getline(rows, row);
  std::getline(rows, row);
  std::size_t placed = 0;
  std::set<std::string> objects;
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // The object number and generation are fields 10 and 11 counted from 0, so a shorter row must
    // stop the test before they are read.
    ASSERT_GE(f.size(), 12u) << row;
    ++placed;
    objects.insert(f[10] + " " + f[11]);
  }
  EXPECT_EQ(placed, 60u);
  EXPECT_EQ(objects.size(), 10u);
  // Sixty separate copies would take about six times picture_bytes; the 40,000 bytes leave room
  // for fonts, page content and structure.
  EXPECT_LT(pdf->bytes.size(), picture_bytes + 40'000);
}

}  // namespace
}  // namespace quillory::exports::pdf
