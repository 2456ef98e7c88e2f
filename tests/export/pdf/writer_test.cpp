// The PDF writer's syntax pieces, the font reader's errors and the file's
// cross-reference table, read back byte by byte.
#include "export/pdf/writer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <locale>
#include <string>

#include "export/pdf/fonts.hpp"
#include "export/pdf/syntax.hpp"

namespace quillory::exports::pdf {
namespace {

// Only the decimal point differs from the classic locale, so a number formatted through the global
// locale would come out as 595,2756 and fail the comparisons below.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST(PdfSyntax, NumbersAreShortAndLocaleFree) {
  // A comma-decimal locale must not reach the file.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // The text has at most four decimals and no trailing zeros: 595.27559055 rounds to 595.2756, and
  // 0.1 + 0.2, stored as slightly more than 0.3, gives 0.3. The value -0.00001 rounds to zero and
  // must lose its minus sign too.
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& c : std::to_array<Case>({{595.27559055, "595.2756"},
                                            {12, "12"},
                                            {-0.5, "-0.5"},
                                            {-0.00001, "0"},
                                            {0.1 + 0.2, "0.3"},
                                            {1.6, "1.6"}})) {
    EXPECT_EQ(pdf_number(c.value), c.text);
  }
  // The global locale belongs to the whole process, so later tests would inherit the comma without
  // this line. The checks above are EXPECT, which carries on after a mismatch, so the restore is
  // still reached.
  std::locale::global(previous);
}

TEST(PdfSyntax, StringsAndNames) {
  // Printable ASCII stays a literal string in parentheses, with backslashes and parentheses
  // escaped. Any other character turns the whole string into hex UTF-16BE behind the mark FEFF,
  // even when it is a single tab.
  EXPECT_EQ(pdf_text_string("Plain (a\\b)"), "(Plain \\(a\\\\b\\))");
  EXPECT_EQ(pdf_text_string("Caf\u00E9"), "<FEFF00430061006600E9>");
  // A character above U+FFFF takes a surrogate pair: 1F600 less 10000 is F600, whose upper ten
  // bits give D83D and lower ten DE00.
  EXPECT_EQ(pdf_text_string("\U0001F600"), "<FEFFD83DDE00>");
  EXPECT_EQ(pdf_text_string("tab\there"), "<FEFF00740061006200090068006500720065>");
  EXPECT_EQ(pdf_name("Lato-Regular"), "/Lato-Regular");
  // The number sign starts an escape in a PDF name, so it has to be written as #23 itself.
  EXPECT_EQ(pdf_name("A B/(x)#"), "/A#20B#2F#28x#29#23");
}

TEST(PdfFontReader, RefusesBytesThatAreNoFont) {
  EXPECT_EQ(FontFace::read(std::string(200, 'x')).error(),
            "could not read the font: unknown file format");
  EXPECT_EQ(FontFace::read("").error(), "could not read the font: invalid stream operation");
  PdfDocument doc("t", 210, 297, "Layer");
  using namespace std::literals;
  // The sv suffix keeps the length of the literal; taken as a C string, the bytes would end at the
  // leading zero. They begin like a TrueType file, so the refusal has to come from what follows
  // the signature.
  EXPECT_FALSE(doc.embed_font("\x00\x01\x00\x00 truncated"sv).has_value());
}

TEST(PdfFontReader, LooksUpCharactersThroughTheUnicodeMaps) {
  PdfFaces faces = PdfFaces::read().value();
  const FontFace& regular = faces.face(FaceStyle::regular);
  EXPECT_TRUE(regular.glyph_for(U'A'));
  EXPECT_TRUE(faces.face(FaceStyle::bold).glyph_for(U'\u20AC'));
  // A character the font lacks gives an empty result, not a placeholder glyph, so a caller can
  // test for it.
  EXPECT_FALSE(regular.glyph_for(U'\U0001F600'));
  EXPECT_FALSE(regular.glyph_for(U'\u4E2D'));
  EXPECT_EQ(regular.glyph_for(U'A'), regular.glyph_for(U'A'));  // stable across maps
  EXPECT_EQ(regular.postscript_name(), "Lato-Regular");
  EXPECT_TRUE(faces.face(FaceStyle::italic).metrics().italic);
  EXPECT_LT(faces.face(FaceStyle::italic).metrics().italic_angle, 0);
  EXPECT_FALSE(regular.metrics().italic);
  EXPECT_EQ(faces.face(FaceStyle::bold).metrics().weight_class, 700);
}

// Every entry of the table points at its object, and startxref at the table.
TEST(PdfWriter, CrossReferenceTableLocatesEveryObject) {
  PdfDocument doc("T", 210, 297, "Layer");
  ASSERT_TRUE(doc.embed_font(face_table()[0].bytes()).has_value());
  const std::array<PlacedGlyph, 1> hi = {PlacedGlyph{43, "Hi", 500, 0, 0, std::nullopt}};
  // Page 0 already exists once the document is constructed, and font id 0 is the first font
  // embedded. The add_page call that follows brings in a second page, so the table covers objects
  // of several kinds.
  doc.page(0).glyphs(hi, PdfFontId{0}, 12, 20, 270);
  doc.add_page(210, 297, "Layer");
  std::string pdf = doc.save().value();

  auto tail = pdf.rfind("startxref\n");
  ASSERT_NE(tail, std::string::npos);
  // Skips the 10 characters of "startxref" and its newline; stoul then stops at the end of the
  // digits.
  std::size_t table = std::stoul(pdf.substr(tail + 10));
  ASSERT_EQ(pdf.compare(table, 5, "xref\n"), 0);
  // Skips "xref", its newline and the "0 " that opens the subsection, 7 characters in all, to
  // reach the number of entries. That count includes the free entry 0 and must equal the trailer's
  // Size.
  std::size_t count = std::stoul(pdf.substr(table + 7));
  EXPECT_NE(pdf.find("/Size " + std::to_string(count) + " "), std::string::npos);
  const std::size_t first = pdf.find('\n', table + 5) + 1;
  EXPECT_EQ(pdf.substr(first, 20), "0000000000 65535 f \n");
  for (std::size_t n = 1; n < count; ++n) {
    // Each entry is exactly 20 bytes, line end included, so entry 3 starts 60 bytes after the
    // first and its offset is the 10 leading digits. Entry 0 heads the free list and has no
    // object, hence the loop from 1.
    std::size_t at = std::stoul(pdf.substr(first + 20 * n, 10));
    // Compares the digits of the number plus the 6 characters of " 0 obj", so object 12 is checked
    // over 8 characters.
    EXPECT_EQ(pdf.compare(at, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0)
        << "object " << n;
  }
  EXPECT_TRUE(pdf.ends_with("%%EOF\n"));
}

TEST(PdfWriter, JpegObjectsDeclareTheirColourSpace) {
  PdfDocument doc("T", 210, 297, "Layer");
  for (JpegColor color :
       {JpegColor::gray, JpegColor::rgb, JpegColor::cmyk, JpegColor::inverted_cmyk})
    doc.add_jpeg("DATA", 4, 2, color);
  std::string pdf = doc.save().value();
  std::size_t at = 0;
  for (const char* space : {"/DeviceGray /Bits", "/DeviceRGB /Bits", "/DeviceCMYK /Bits",
                            "/DeviceCMYK /Decode [1 0 1 0 1 0 1 0] /Bits"}) {
    // Each search starts at the previous match, so the objects must appear in the order they were
    // added. The plain CMYK case expects Bits straight after the colour space, which shows that
    // only the inverted one carries a Decode array.
    at = pdf.find(std::string("/Width 4 /Height 2 /ColorSpace ") + space, at);
    EXPECT_NE(at, std::string::npos) << space;
  }
}

}  // namespace
}  // namespace quillory::exports::pdf
