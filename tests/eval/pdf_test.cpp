/*
 * Checks render_article_pdf by reading its output with outside tools: qpdf for validity, pdftotext
 * for the text and pdfimages for the pictures drawn. The fixture stores an article of one
 * paragraph and no frames file, and tests that need pictures or a broken article write over
 * article.json before rendering. The failure tests compare the whole error sentence and check that
 * no PDF was left behind.
 */
#include "eval/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "media/frames_file.hpp"
#include "media/image.hpp"
#include "pipeline/common/proc.hpp"
#include "support/temp_dir.hpp"
#include "writing/article.hpp"

namespace quillory::eval {
namespace {

namespace fs = std::filesystem;
using quillory::testing::write_file;

class EvalPdf : public ::testing::Test {
 protected:
  EvalPdf() {
    fs::create_directories(project_);
    writing::Article article{.title = "Trimming Clips Fast", .language = "en"};
    article.sections.push_back({.id = "s1",
                                .heading = "Cutting",
                                .blocks = {writing::Paragraph{"Drag the edge inward."}}});
    write_file(project_ / "article.json", writing::article_to_json(article));
  }

  // Standard output of a checking tool run on the PDF; empty when it fails.
  static std::string tool(const fs::path& program, std::vector<std::string> args) {
    auto ran =
        pipeline::run_process({program, std::move(args), pipeline::CaptureStdout::yes}, {}, {});
    // An exit code other than 0 counts as failure, including the 3 that qpdf gives for warnings
    // alone. On success qpdf --check prints a report, so a non-empty result means a valid file.
    return ran && ran->code == 0 ? ran->stdout_text : std::string();
  }

  static std::string jpeg(int width, int height) {
    media::Picture picture(width, height, media::PixelFormat::grey);
    for (auto& byte : picture.pixels()) byte = 90;
    return media::encode_jpeg(picture, 90).value();
  }

  quillory::testing::TempDir dir_;
  fs::path project_ = dir_ / "job";
};

TEST_F(EvalPdf, AProjectWithoutFramesGivesAValidPdfOfItsText) {
  const fs::path out = dir_ / "out.pdf";
  ASSERT_TRUE(render_article_pdf({project_, out}));
  EXPECT_NE(tool("/usr/bin/qpdf", {"--check", out.string()}), "");
  const std::string text = tool("/usr/bin/pdftotext", {out.string(), "-"});
  EXPECT_NE(text.find("Trimming Clips Fast"), std::string::npos) << text;
  EXPECT_NE(text.find("Drag the edge inward."), std::string::npos) << text;
}

TEST_F(EvalPdf, OnlyPicturesInsideTheProjectFolderAreDrawn) {
  write_file(project_ / "frames" / "f1.jpg", jpeg(8, 6));
  write_file(dir_ / "secret.jpg", jpeg(16, 12));
  // The target is resolved from the link's own folder, so it climbs from job/frames to the
  // temporary folder and reaches the real picture. The frames folder must already exist, which
  // writing f1.jpg sees to.
  fs::create_symlink("../../secret.jpg", project_ / "frames" / "out.jpg");
  // Only f1 lies in the project. The others reach one outside picture by absolute path, by a
  // parent step and through the link. The outside picture is 16x12 and f1 is 8x6, so the sizes
  // listed in the PDF tell which was drawn.
  const std::pair<const char*, std::string> pictures[] = {
      {"f1", "frames/f1.jpg"},
      {"f2", (dir_ / "secret.jpg").string()},
      {"f3", "../secret.jpg"},
      {"f4", "frames/out.jpg"},
  };
  std::vector<media::FrameRecord> frames;
  writing::Article article{.title = "Trimming Clips Fast", .language = "en"};
  writing::ArticleSection section{.id = "s1", .heading = "Cutting"};
  for (const auto& [id, path] : pictures) {
    frames.push_back({.id = id, .path = path, .dhash = "0"});
    section.blocks.emplace_back(writing::Figure{.frame_id = id, .caption = id, .alt = id});
  }
  article.sections.push_back(std::move(section));
  write_file(project_ / "article.json", writing::article_to_json(article));
  write_file(project_ / "frames.json", media::frame_records_to_json(frames));

  const fs::path out = dir_ / "out.pdf";
  ASSERT_TRUE(render_article_pdf({project_, out}));
  // Two header lines, then one line per drawn picture: page num type width height ...
  std::istringstream listed(tool("/usr/bin/pdfimages", {"-list", out.string()}));
  std::vector<std::string> sizes;
  for (std::string line; std::getline(listed, line);) {
    std::istringstream row(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(row), {}};
    // The header rows drop out by themselves: the first has "type" in the third column and the
    // second is a single run of dashes. A row for f1 has "image", 8 and 6 in columns three to
    // five, giving "8x6".
    if (f.size() > 4 && f[2] == "image") sizes.push_back(f[3] + "x" + f[4]);
  }
  EXPECT_EQ(sizes, std::vector<std::string>{"8x6"});
}

TEST_F(EvalPdf, FailuresGiveTheReasonWithoutAFileNameAndWriteNothing) {
  const fs::path missing_folder = dir_ / "nowhere" / "out.pdf";
  // The project is good here, so the reason comes from the output path: its folder is missing and
  // must not be created.
  auto unwritable = render_article_pdf({project_, missing_folder});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));

  const fs::path out = dir_ / "out.pdf";
  auto no_project = render_article_pdf({dir_ / "none", out});
  ASSERT_FALSE(no_project);
  EXPECT_EQ(no_project.error(), "No such file or directory");

  const std::string not_an_article = R"({"title": 5})";
  write_file(project_ / "article.json", not_an_article);
  auto bad = render_article_pdf({project_, out});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), writing::parse_article(not_an_article).error().text());
  EXPECT_NE(bad.error().find(" at line "), std::string::npos) << bad.error();
  // Covers the missing project as well as the bad article, since both were given the same output
  // path.
  EXPECT_FALSE(fs::exists(out));
}

// An article edited by hand or by another program may hold a lone
// surrogate or bytes that are not UTF-8: the sentence says so, and where.
TEST_F(EvalPdf, TextThatIsNotUnicodeIsNamedWithItsPlace) {
  const fs::path out = dir_ / "out.pdf";
  const std::string_view sentence = "The article file holds text that is not valid Unicode at ";
  struct Case {
    std::string title;  // as written between the quotes of "title"
    std::string where;  // the escape's last character, or the first byte that is not UTF-8
  };
  // The second line opens with two spaces, "title", a colon, a space and a quote, 12 characters,
  // so the title starts at column 13. In the first case "a" is column 13 and the six-character
  // escape fills 14 to 19. In the second, the fault shows only once the next escape, 20 to 25,
  // proves not to be a low surrogate.
  for (const Case& c :
       {Case{R"(a\ud800)", "line 2 column 19"}, Case{R"(a\ud800\u0041)", "line 2 column 25"},
        Case{R"(\udc00b)", "line 2 column 18"}, Case{"a\xff", "line 2 column 14"},
        Case{"a\xed\xa0\x80", "line 2 column 14"}}) {
    SCOPED_TRACE(c.where);
    write_file(project_ / "article.json", "{\n  \"title\": \"" + c.title + "\", \"sections\": []}");
    auto bad = render_article_pdf({project_, out});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), std::string(sentence) + c.where);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace quillory::eval
