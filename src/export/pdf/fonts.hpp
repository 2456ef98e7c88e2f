// The three Lato faces the PDF export sets text in, built into the program
// (Lato 2.007 from Debian's fonts-lato, SIL Open Font License 1.1; the
// notice is shipped beside the program as Resources/licenses/Lato-OFL.txt).
//
// Regular sets plain runs, list prefixes and page numbers and decides which
// characters can be printed; Bold sets bold runs and headings (also runs
// that are bold and italic); Italic sets italic runs and captions. The
// bytes are static; faces read from them are owned by one export.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "export/pdf/font.hpp"

namespace quillory::exports::pdf {

enum class FaceStyle { regular, bold, italic };
inline constexpr std::array<FaceStyle, 3> kFaceStyles = {FaceStyle::regular, FaceStyle::bold,
                                                         FaceStyle::italic};

// The embedded font file of a face.
std::string_view lato_font_bytes(FaceStyle style);

// The three faces read from the embedded files, in the order of FaceStyle.
struct PdfFaces {
  FontFace regular;
  FontFace bold;
  FontFace italic;

  const FontFace& face(FaceStyle style) const;
};

// Reads the three embedded faces; the reader's text when one fails.
std::expected<PdfFaces, std::string> read_lato_faces();

}  // namespace quillory::exports::pdf
