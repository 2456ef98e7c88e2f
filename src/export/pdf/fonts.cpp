#include "export/pdf/fonts.hpp"

#include "export/pdf/lato_data.hpp"

namespace quillory::exports::pdf {

std::string_view lato_font_bytes(FaceStyle style) {
  switch (style) {
    case FaceStyle::bold: return lato_bold_ttf();
    case FaceStyle::italic: return lato_italic_ttf();
    case FaceStyle::regular: break;
  }
  return lato_regular_ttf();
}

const FontFace& PdfFaces::face(FaceStyle style) const {
  switch (style) {
    case FaceStyle::bold: return bold;
    case FaceStyle::italic: return italic;
    case FaceStyle::regular: break;
  }
  return regular;
}

std::expected<PdfFaces, std::string> read_lato_faces() {
  auto regular = FontFace::read(lato_font_bytes(FaceStyle::regular));
  if (!regular) return std::unexpected(regular.error());
  auto bold = FontFace::read(lato_font_bytes(FaceStyle::bold));
  if (!bold) return std::unexpected(bold.error());
  auto italic = FontFace::read(lato_font_bytes(FaceStyle::italic));
  if (!italic) return std::unexpected(italic.error());
  return PdfFaces{std::move(*regular), std::move(*bold), std::move(*italic)};
}

}  // namespace quillory::exports::pdf
