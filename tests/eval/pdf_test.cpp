#include "eval/pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/proc.hpp"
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
    return ran && ran->code == 0 ? ran->stdout_text : std::string();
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

TEST_F(EvalPdf, FailuresWriteNothing) {
  const fs::path missing_folder = dir_ / "nowhere" / "out.pdf";
  EXPECT_FALSE(render_article_pdf({project_, missing_folder}));
  EXPECT_FALSE(fs::exists(missing_folder.parent_path()));

  write_file(project_ / "article.json", R"({"title": 5})");
  const fs::path out = dir_ / "out.pdf";
  auto bad = render_article_pdf({project_, out});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find(" at line "), std::string::npos) << bad.error();
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace quillory::eval
