/*
 * Checks run_export on a small job folder as Markdown, HTML, pictures and PDF, and on a folder
 * whose article is gone. The fixture stores an article with a paragraph and a figure, plus the
 * figure's frame record and picture. The success tests go through run_lines, compare the returned
 * line with the path they expect, then read the output back from disk. The slug "trim" runs
 * through the expected picture, folder and Markdown names.
 */
#include "eval/export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/frames_file.hpp"
#include "support/temp_dir.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using quillory::testing::read_file;
using quillory::testing::write_file;

class EvalExport : public ::testing::Test {
 protected:
  EvalExport() {
    const media::FrameRecord frame{
        .id = "f00001000", .timestamp_ms = 1000, .path = "frames/f00001000.jpg"};
    // The exact text matters: the pictures test compares the exported file with these bytes, so
    // the export must copy them unchanged.
    write_file(project_ / frame.path, "picture bytes");
    write_file(project_ / media::kFramesFile, media::frame_records_to_json({frame}));
    writing::Article article{.title = "Trimming", .language = "en"};
    article.seo.slug = "trim";
    article.sections.push_back({.id = "s1",
                                .heading = "Cutting",
                                .blocks = {writing::Paragraph{"Drag the edge."},
                                           writing::Figure{frame.id, "The edge", "Edge alt"}}});
    write_file(project_ / "article.json", writing::article_to_json(article));
  }
  std::vector<std::string> run_lines(ExportFormat format, const fs::path& output,
                                     bool embed = false) {
    auto lines = run_export(
        {.project_dir = project_, .format = format, .output = output, .embed_pictures = embed}, {});
    // A failed export is reported here with its error, and the caller then gets an empty list, so
    // its comparison fails as well.
    EXPECT_TRUE(lines) << lines.error();
    return lines.value_or(std::vector<std::string>{});
  }

  quillory::testing::TempDir dir_;
  fs::path project_ = dir_ / "job";
};

// The HTML names its pictures as the pictures export writes them.
TEST_F(EvalExport, HtmlAndPicturesShareTheirNames) {
  const fs::path html = dir_ / "a.html";
  EXPECT_EQ(run_lines(ExportFormat::html, html), std::vector<std::string>{"HTML=" + html.string()});
  const std::string text = read_file(html);
  EXPECT_NE(text.find("<img src=\"trim-01.jpg\" alt=\"Edge alt\""), std::string::npos) << text;
  EXPECT_NE(text.find("Drag the edge."), std::string::npos);
  EXPECT_EQ(run_lines(ExportFormat::pictures, dir_ / "out"),
            std::vector<std::string>{"PICTURES=" + (dir_ / "out" / "trim-images").string()});
  EXPECT_EQ(read_file(dir_ / "out" / "trim-images" / "trim-01.jpg"), "picture bytes");
  // Writes over the first HTML file: with embedding on, the picture sits in the page as a data
  // URI, not as a file name.
  run_lines(ExportFormat::html, html, true);
  EXPECT_NE(read_file(html).find("src=\"data:image/jpeg;base64,"), std::string::npos);
}

TEST_F(EvalExport, MarkdownAndPdfThroughTheSameWriters) {
  // Markdown takes a folder as its output and names the file after the slug, while HTML and PDF
  // take the path of the file itself.
  const auto md = run_lines(ExportFormat::markdown, dir_ / "md");
  EXPECT_EQ(md, std::vector<std::string>{"MARKDOWN=" + (dir_ / "md" / "trim.md").string()});
  const std::string text = read_file(dir_ / "md" / "trim.md");
  EXPECT_NE(text.find("![Edge alt](images/trim/trim-01.jpg)\n*The edge*"), std::string::npos)
      << text;
  const fs::path pdf = dir_ / "a.pdf";
  EXPECT_EQ(run_lines(ExportFormat::pdf, pdf), std::vector<std::string>{"PDF=" + pdf.string()});
  EXPECT_TRUE(read_file(pdf).starts_with("%PDF-"));
}

// The missing article must give the bare system reason in each format, with no path in front.
TEST_F(EvalExport, AFolderWithoutItsArticleSaysWhy) {
  fs::remove(project_ / "article.json");
  for (ExportFormat format :
       {ExportFormat::markdown, ExportFormat::html, ExportFormat::pictures, ExportFormat::pdf}) {
    auto lines = run_export({.project_dir = project_, .format = format, .output = dir_ / "x"}, {});
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "No such file or directory");
  }
}

}  // namespace
}  // namespace quillory::eval
