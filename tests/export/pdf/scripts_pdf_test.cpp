// Articles in every script the export prints, written as files and read
// back with Debian's PDF tools: the structure (qpdf), the faces embedded
// as subsets with a ToUnicode map (pdffonts), the title, and the text a
// reader copies (pdftotext), right-to-left text in logical order.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "export/document_nodes.hpp"
#include "export/pdf/document.hpp"
#include "export/pdf/pdf_tools.hpp"
#include "export/pdf/script_samples.hpp"
#include "support/temp_dir.hpp"
#include "util/unicode.hpp"

namespace quillory::exports::pdf {
namespace {

using namespace nodes;
using testing::run_tool;

// The text without white space and without the bidi marks pdftotext puts
// around right-to-left lines.
std::string letters_only(std::string_view text) {
  std::string out;
  for (util::unicode::Scalar s : util::unicode::scalars(text)) {
    const char32_t c = s.value;
    const bool bidi_mark = (c >= U'\u202A' && c <= U'\u202E') || c == U'\u200E' || c == U'\u200F' ||
                           (c >= U'\u2066' && c <= U'\u2069');
    if (!bidi_mark && !util::unicode::is_white_space(c)) util::unicode::append_utf8(out, c);
  }
  return out;
}

// The font names pdffonts lists, each checked to be embedded as a subset
// with a ToUnicode map.
std::vector<std::string> embedded_faces(const std::string& file) {
  std::istringstream rows(run_tool("pdffonts", {file}).out);
  std::string row;
  std::getline(rows, row);
  std::getline(rows, row);
  std::vector<std::string> faces;
  while (std::getline(rows, row)) {
    std::istringstream fields(row);
    std::string name;
    fields >> name;
    EXPECT_NE(row.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << row;
    const auto plus = name.find('+');
    EXPECT_EQ(plus, 6u) << name;  // a six-letter subset tag
    faces.push_back(name.substr(plus + 1));
  }
  return faces;
}

struct Case {
  std::string_view language;
  std::vector<std::string> faces;  // in the order they are embedded
};

TEST(ScriptsPdf, EveryScriptComesBackAsItsText) {
  const std::vector<Case> cases = {
      {"ja", {"Lato-Regular", "DroidSansFallback"}},
      {"zh", {"Lato-Regular", "DroidSansFallback"}},
      {"ko", {"Lato-Regular", "DroidSansFallback"}},
      {"th", {"Lato-Regular", "NotoSansThai-Regular", "NotoSansThai-Bold"}},
      {"hi", {"Lato-Regular", "NotoSansDevanagari-Regular", "NotoSansDevanagari-Bold"}},
      {"ar", {"Lato-Regular", "NotoSansArabic-Regular", "NotoSansArabic-Bold"}},
      {"he", {"Lato-Regular", "NotoSansHebrew-Regular", "NotoSansHebrew-Bold"}},
      {"ru", {"Lato-Regular", "Lato-Bold"}},
      {"el", {"Lato-Regular", "Lato-Bold"}},
      {"mixed",
       {"Lato-Regular", "Lato-Bold", "NotoSansArabic-Regular", "NotoSansHebrew-Regular",
        "NotoSansDevanagari-Regular", "NotoSansThai-Regular", "DroidSansFallback"}},
  };
  quillory::testing::TempDir dir;
  ASSERT_EQ(cases.size(), testing::kScriptSamples.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const testing::ScriptSample& sample = testing::kScriptSamples[i];
    ASSERT_EQ(sample.language, cases[i].language);
    SCOPED_TRACE(sample.language);
    const json document =
        doc({heading(1, std::string(sample.title)), paragraph(std::string(sample.paragraphs[0])),
             paragraph(std::string(sample.paragraphs[1]))});
    auto pdf = write_article_pdf(document, sample.title, sample.paragraphs[0], {}, sample.language,
                                 [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    EXPECT_TRUE(pdf->warnings.empty());
    EXPECT_TRUE(pdf->bytes.starts_with("%PDF-1.4\n"));
    const std::string file = (dir / (std::string(sample.language) + ".pdf")).string();
    quillory::testing::write_file(file, pdf->bytes);

    run_tool("qpdf", {"--check", file});
    EXPECT_EQ(embedded_faces(file), cases[i].faces);
    const std::string info = run_tool("pdfinfo", {"-enc", "UTF-8", file}).out;
    EXPECT_NE(info.find("Title:           " + std::string(sample.title) + "\n"), std::string::npos)
        << info;
    const std::string text = run_tool("pdftotext", {"-enc", "UTF-8", file, "-"}).out;
    EXPECT_EQ(letters_only(text),
              letters_only(std::string(sample.title) + std::string(sample.paragraphs[0]) +
                           std::string(sample.paragraphs[1]) + "1 / 1"))
        << text;
  }
}

// Currency, degree and dingbat signs that no script face has print from
// Noto Sans and Noto Sans Symbols 2, not as boxes, and copy as themselves.
TEST(ScriptsPdf, SignsNoScriptFaceHasPrintFromTheLastFallbackFaces) {
  const std::string text =
      "Подписка стоит 990 ₽ в месяц. "
      "Оценка ★★★★☆: ✓ синхронизация, ✔ офлайн, до 40 ℃. ♥";
  auto pdf = write_article_pdf(doc({paragraph(text)}), "T", "", {}, "ru",
                               [](std::string_view) { return std::nullopt; });
  ASSERT_TRUE(pdf.has_value()) << pdf.error();
  EXPECT_TRUE(pdf->warnings.empty());
  quillory::testing::TempDir dir;
  const std::string file = (dir / "signs.pdf").string();
  quillory::testing::write_file(file, pdf->bytes);
  EXPECT_EQ(embedded_faces(file), (std::vector<std::string>{"Lato-Regular", "NotoSans-Regular",
                                                            "NotoSansSymbols2-Regular"}));
  EXPECT_EQ(letters_only(run_tool("pdftotext", {"-enc", "UTF-8", file, "-"}).out),
            letters_only(text + "1 / 1"));
}

// A word pdftotext finds, with its left and right edges in points.
struct Word {
  std::string text;
  double left = 0;
  double right = 0;
};

// The words of each line, from the top, as `pdftotext -bbox-layout`
// finds them.
std::vector<std::vector<Word>> word_lines(const std::string& file) {
  const std::string xml = run_tool("pdftotext", {"-bbox-layout", "-enc", "UTF-8", file, "-"}).out;
  auto attribute = [&xml](std::size_t at, std::string_view name) {
    const std::size_t from = xml.find(std::string(name) + "=\"", at) + name.size() + 2;
    return std::stod(xml.substr(from, xml.find('"', from) - from));
  };
  std::vector<std::vector<Word>> lines;
  for (std::size_t line = xml.find("<line "); line != std::string::npos;
       line = xml.find("<line ", line + 1)) {
    const std::size_t line_end = xml.find("</line>", line);
    lines.emplace_back();
    for (std::size_t at = xml.find("<word ", line); at < line_end;
         at = xml.find("<word ", at + 1)) {
      const std::size_t open = xml.find('>', at) + 1;
      lines.back().push_back({xml.substr(open, xml.find("</word>", open) - open),
                              attribute(at, "xMin"), attribute(at, "xMax")});
    }
  }
  return lines;
}

// In an Arabic or Hebrew article every block reads from the right, also a
// heading or a paragraph that opens with a Latin product name: that name
// is the line's rightmost word, against the right margin (190 mm).
TEST(ScriptsPdf, RightToLeftArticlesSetEveryBlockFromTheRight) {
  struct Case {
    std::string language;
    std::string heading;
    std::string paragraph;
  };
  const std::vector<Case> cases = {
      {"ar", "Pinbox لتنظيم الملاحظات", "Pinbox تطبيق مجاني للملاحظات."},
      {"he", "Pinbox לסידור פתקים", "Pinbox היא אפליקציה חינמית."},
  };
  quillory::testing::TempDir dir;
  constexpr double kRightMarginPt = 190 * 2.834646;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const json document = doc({heading(2, c.heading), paragraph(c.paragraph)});
    auto pdf = write_article_pdf(document, "T", "", {}, c.language,
                                 [](std::string_view) { return std::nullopt; });
    ASSERT_TRUE(pdf.has_value()) << pdf.error();
    const std::string file = (dir / (c.language + ".pdf")).string();
    quillory::testing::write_file(file, pdf->bytes);
    const auto lines = word_lines(file);
    ASSERT_EQ(lines.size(), 3u);  // the heading, the paragraph, the page number
    for (std::size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const auto rightmost = std::ranges::max_element(lines[i], {}, &Word::right);
      EXPECT_EQ(rightmost->text, "Pinbox");
      EXPECT_NEAR(rightmost->right, kRightMarginPt, 1.0);
    }
  }
}

}  // namespace
}  // namespace quillory::exports::pdf
