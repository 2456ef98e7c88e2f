// The faces the PDF export sets text in, built into the program: Lato for
// the scripts it covers (Latin, Greek, Cyrillic; Lato 2.007 from Debian's
// fonts-lato), and fallback faces by script: Noto Sans Arabic, Hebrew,
// Devanagari and Thai (fonts-noto-core, SIL Open Font License 1.1) and
// Droid Sans Fallback for Han, Kana and Hangul (fonts-droid-fallback,
// Apache License 2.0); last, for signs no face above has, Noto Sans
// (currency and letter-like signs such as ₽ and ℃) and Noto Sans Symbols 2
// (stars, check marks, hearts), also from fonts-noto-core. The notices are
// shipped beside the program in Resources/licenses.
//
// Lato Regular sets plain runs, list prefixes and page numbers; Bold sets
// bold runs and headings (also runs that are bold and italic); Italic sets
// italic runs and captions. A fallback family sets a run in its Bold face
// when the run is bold and it has one, else in its Regular face. The bytes
// are static; the faces read from them are owned by one export.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf/font.hpp"
#include "export/pdf/shaping.hpp"

namespace quillory::exports::pdf {

enum class FaceStyle { regular, bold, italic };
inline constexpr std::array<FaceStyle, 3> kFaceStyles = {FaceStyle::regular, FaceStyle::bold,
                                                         FaceStyle::italic};

// The groups of faces by the scripts they are chosen for.
enum class FaceFamily { lato, arabic, hebrew, devanagari, thai, cjk, signs, symbols };

// A face by its place in the table below: 0, 1 and 2 are Lato Regular,
// Bold and Italic.
using FaceIndex = std::size_t;
inline constexpr std::size_t kFaceCount = 15;

struct FaceEntry {
  FaceFamily family;
  FaceStyle style;
  std::string_view (*bytes)();  // the embedded file
};
const std::array<FaceEntry, kFaceCount>& face_table();

// The family whose faces are meant for a script (a HarfBuzz script tag);
// Lato for every script without a family of its own.
FaceFamily family_for_script(ScriptTag script);

// Every face of the table, read for measuring and for shaping.
class PdfFaces {
 public:
  // The reader's text when a face cannot be read.
  static std::expected<PdfFaces, std::string> read();

  // Lato in a style.
  const FontFace& face(FaceStyle style) const { return faces_[static_cast<std::size_t>(style)]; }
  const FontFace& face(FaceIndex index) const { return faces_[index]; }
  const Shaper& shaper(FaceIndex index) const { return shapers_[index]; }

  // The face of a family for a style, as the header says.
  FaceIndex face_of(FaceFamily family, FaceStyle style) const;

  // The face a character is set in: its family's face for the style when
  // that face has it, else the first face that has it, Lato first and the
  // sign and symbol faces last (in the style's face for each family). None
  // when no face has it.
  std::optional<FaceIndex> face_for(char32_t c, FaceFamily family, FaceStyle style) const;

 private:
  PdfFaces(std::vector<FontFace> faces, std::vector<Shaper> shapers)
      : faces_(std::move(faces)), shapers_(std::move(shapers)) {}
  std::vector<FontFace> faces_;  // in table order
  std::vector<Shaper> shapers_;  // in table order
};

}  // namespace quillory::exports::pdf
