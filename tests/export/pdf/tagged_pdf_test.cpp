// The article PDF as a reader that reads aloud gets it, read back with
// Debian's tools: tagged (pdfinfo), its structure tree in reading order with
// the text of each element and a picture's alt text (pdfinfo -struct-text,
// qpdf), its language and the title shown as the window's title, for a
// left-to-right and a right-to-left article.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/document_nodes.hpp"
#include "export/pdf/document.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "media/image.hpp"
#include "support/temp_dir.hpp"

namespace quillory::exports::pdf {
namespace {

namespace fs = std::filesystem;
using namespace nodes;
using nlohmann::json;
using testing::run_tool;

std::string grey_jpeg() {
  media::Picture picture(40, 30, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = 90;
  return media::encode_jpeg(picture, 90).value();
}

struct TaggedArticle {
  std::string language;
  std::string title;
  std::string section;
  std::string paragraph;
  std::string alt;
};

// The lines of `text` holding each of `wanted`, in that order.
void expect_in_order(const std::string& text, const std::vector<std::string>& wanted) {
  std::size_t at = 0;
  for (const std::string& piece : wanted) {
    const std::size_t found = text.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << text;
    if (found != std::string::npos) at = found + piece.size();
  }
}

TEST(TaggedPdf, ReadersFindHeadingsOrderPicturesAndLanguage) {
  quillory::testing::TempDir dir;
  for (const TaggedArticle& c : std::vector<TaggedArticle>{
           {"en", "Trimming clips", "Cutting", "Drag the edge inward.", "The clip's edge"},
           {"he", "עריכה מהירה", "חיתוך", "גוררים את הקצה פנימה.", "קצה הקטע"}}) {
    SCOPED_TRACE(c.language);
    const json document = doc({heading(1, c.title), heading(2, c.section), paragraph(c.paragraph),
                               block("bulletList", {item({"one"}), item({"two"})}),
                               picture("frames/a.jpg", c.alt, "Caption " + c.language),
                               picture("frames/b.jpg", "", "Only a caption")});
    const auto pdf = write_article_pdf(document, c.title, "", {}, c.language,
                                       [](std::string_view) { return grey_jpeg(); });
    ASSERT_TRUE(pdf) << pdf.error();
    const fs::path file = dir / (c.language + ".pdf");
    quillory::testing::write_file(file, pdf->bytes);

    run_tool("qpdf", {"--check", file.string()});
    const std::string info = run_tool("pdfinfo", {file.string()}).out;
    EXPECT_NE(info.find("Tagged:          yes\n"), std::string::npos) << info;

    const std::string tree = run_tool("pdfinfo", {"-struct-text", file.string()}).out;
    expect_in_order(
        tree, {"Document", "H1", c.title, "H2", c.section, "P", c.paragraph, "L", "LI", "one", "LI",
               "two", "Figure", "Caption", "Caption " + c.language, "Figure", "Only a caption"});
    // The page numbers are page furniture, not text to read.
    EXPECT_EQ(tree.find("1 / 1"), std::string::npos) << tree;

    const fs::path plain = dir / (c.language + "-plain.pdf");
    run_tool("qpdf", {"--qdf", "--object-streams=disable", file.string(), plain.string()});
    const std::string objects = quillory::testing::read_file(plain);
    EXPECT_TRUE(RE2::PartialMatch(objects, "/Lang\\s*\\(" + c.language + "\\)"));
    EXPECT_TRUE(RE2::PartialMatch(objects, "/DisplayDocTitle\\s+true"));
    EXPECT_TRUE(RE2::PartialMatch(objects, "/MarkInfo\\s*<<\\s*/Marked\\s+true"));
    // Both pictures say what they show: the alt text, else the caption.
    std::size_t figures = 0;
    for (std::size_t at = objects.find("/S /Figure"); at != std::string::npos;
         at = objects.find("/S /Figure", at + 1)) {
      ++figures;
      const std::size_t start = objects.rfind(" obj", at);
      const std::string element = objects.substr(start, objects.find("endobj", at) - start);
      EXPECT_NE(element.find("/Alt "), std::string::npos) << element;
    }
    EXPECT_EQ(figures, 2u);
  }
}

}  // namespace
}  // namespace quillory::exports::pdf
