/*
 * Holds the table of embedded faces and decides which of them sets a character. PdfFaces::read
 * opens a FontFace and a Shaper for each table row in order, so one FaceIndex addresses the same
 * font in kFaces, faces_ and shapers_. A choice runs from script to family, from family and style
 * to an index, and then, if that face lacks the glyph, through the other families.
 */
#include "export/pdf/fonts.hpp"

#include <hb.h>

#include "export/pdf/fallback_font_data.hpp"
#include "export/pdf/lato_data.hpp"

namespace quillory::exports::pdf {
namespace {

// The first three rows must follow the order of FaceStyle, because PdfFaces::face(FaceStyle) uses
// the enum value as an index. With fewer rows than kFaceCount, the remaining entries would hold a
// null `bytes`, which read() calls.
constexpr std::array<FaceEntry, kFaceCount> kFaces = {{
    {FaceFamily::lato, FaceStyle::regular, lato_regular_ttf},
    {FaceFamily::lato, FaceStyle::bold, lato_bold_ttf},
    {FaceFamily::lato, FaceStyle::italic, lato_italic_ttf},
    {FaceFamily::arabic, FaceStyle::regular, noto_arabic_regular_ttf},
    {FaceFamily::arabic, FaceStyle::bold, noto_arabic_bold_ttf},
    {FaceFamily::hebrew, FaceStyle::regular, noto_hebrew_regular_ttf},
    {FaceFamily::hebrew, FaceStyle::bold, noto_hebrew_bold_ttf},
    {FaceFamily::devanagari, FaceStyle::regular, noto_devanagari_regular_ttf},
    {FaceFamily::devanagari, FaceStyle::bold, noto_devanagari_bold_ttf},
    {FaceFamily::thai, FaceStyle::regular, noto_thai_regular_ttf},
    {FaceFamily::thai, FaceStyle::bold, noto_thai_bold_ttf},
    {FaceFamily::cjk, FaceStyle::regular, droid_sans_fallback_ttf},
    {FaceFamily::signs, FaceStyle::regular, noto_sans_regular_ttf},
    {FaceFamily::signs, FaceStyle::bold, noto_sans_bold_ttf},
    {FaceFamily::symbols, FaceStyle::regular, noto_symbols2_regular_ttf},
}};

// The order in which a character's face is looked for.
constexpr std::array<FaceFamily, 8> kFamilies = {
    FaceFamily::lato, FaceFamily::arabic, FaceFamily::hebrew, FaceFamily::devanagari,
    FaceFamily::thai, FaceFamily::cjk,    FaceFamily::signs,  FaceFamily::symbols};

}  // namespace

const std::array<FaceEntry, kFaceCount>& face_table() { return kFaces; }

FaceFamily family_for_script(ScriptTag script) {
  switch (static_cast<hb_script_t>(script)) {
    case HB_SCRIPT_ARABIC: return FaceFamily::arabic;
    case HB_SCRIPT_HEBREW: return FaceFamily::hebrew;
    case HB_SCRIPT_DEVANAGARI: return FaceFamily::devanagari;
    case HB_SCRIPT_THAI: return FaceFamily::thai;
    case HB_SCRIPT_HAN:
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA:
    case HB_SCRIPT_HANGUL:
    case HB_SCRIPT_BOPOMOFO: return FaceFamily::cjk;
    // Scripts without a face of their own land here too; face_for still searches the other
    // families for their characters.
    default: return FaceFamily::lato;
  }
}

std::expected<PdfFaces, std::string> PdfFaces::read() {
  std::vector<FontFace> faces;
  std::vector<Shaper> shapers;
  for (const FaceEntry& entry : kFaces) {
    auto face = FontFace::read(entry.bytes());
    // The first unreadable face ends the whole read; the faces opened so far are destroyed with
    // the local vectors.
    if (!face) return std::unexpected(face.error());
    faces.push_back(std::move(*face));
    shapers.push_back(Shaper(entry.bytes()));
  }
  return PdfFaces(std::move(faces), std::move(shapers));
}

FaceIndex PdfFaces::face_of(FaceFamily family, FaceStyle style) const {
  std::optional<FaceIndex> regular;
  // An exact style match returns at once, and the regular face is remembered as the substitute:
  // Thai bold gives 10, while Thai italic finds no such row and gives 9.
  for (FaceIndex i = 0; i < kFaces.size(); ++i) {
    if (kFaces[i].family != family) continue;
    if (kFaces[i].style == style) return i;
    if (kFaces[i].style == FaceStyle::regular) regular = i;
  }
  return regular.value_or(0);
}

std::optional<FaceIndex> PdfFaces::face_for(char32_t c, FaceFamily family, FaceStyle style) const {
  const FaceIndex preferred = face_of(family, style);
  if (faces_[preferred].glyph_for(c)) return preferred;
  for (FaceFamily other : kFamilies) {
    const FaceIndex index = face_of(other, style);
    // The preferred face has already failed, so it is not asked again. The style carries over to
    // each family, with face_of's fallback to Regular.
    if (index != preferred && faces_[index].glyph_for(c)) return index;
  }
  return std::nullopt;
}

}  // namespace quillory::exports::pdf
