/*
 * Opens a font held in memory with FreeType and answers questions about its characters, glyph
 * advances and metrics. FontFace::read does the checks and collects the character maps and metrics
 * once; the other methods work from that Impl. The font bytes are not copied, so they must outlive
 * the FontFace. A character lookup switches the face's current map even though the method is
 * const, so two threads must not use one FontFace at once.
 */
#include "export/pdf/font.hpp"

#include <fmt/format.h>
#include <ft2build.h>

#include <vector>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

namespace quillory::exports::pdf {
namespace {

// FreeType is built here without its own error strings, so the table comes
// from its error list, as its documentation suggests.
const char* freetype_error_name(FT_Error error) {
  // clang-format off
#undef FTERRORS_H_
// These macros turn the header's list into a switch with one returning case per error. The guard
// is undefined first because freetype.h has already included that header. A code not in the list
// falls through to the null return.
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) case v: return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  // clang-format on
  return nullptr;
}

std::string error_text(std::string_view what, FT_Error error) {
  const char* name = freetype_error_name(error);
  if (name == nullptr) return fmt::format("{}: FreeType error {}", what, error);
  return fmt::format("{}: {}", what, name);
}

// The character maps a lookup may use, in file order; an unreadable one
// stays in the list, because meeting it ends the lookup.
struct CharMapUse {
  FT_CharMap map = nullptr;
  bool readable = true;
};

std::vector<CharMapUse> unicode_char_maps(FT_Face face) {
  std::vector<CharMapUse> out;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    FT_Long format = FT_Get_CMap_Format(map);
    // Format 14 holds variation sequences, never a character's own glyph.
    if (format == 14) continue;
    // A Microsoft UCS-4 map counts only in format 12 or 13, or when its format cannot be read
    // (negative); one in format 4 is passed over.
    bool counts =
        map->platform_id == TT_PLATFORM_APPLE_UNICODE ||
        (map->platform_id == TT_PLATFORM_MICROSOFT &&
         (map->encoding_id == TT_MS_ID_UNICODE_CS ||
          (map->encoding_id == TT_MS_ID_UCS_4 && (format == 12 || format == 13 || format < 0))));
    if (counts) out.push_back({map, format >= 0});
  }
  return out;
}

// Values are in font units, and a missing table leaves the defaults of FontMetrics in place.
FontMetrics read_metrics(FT_Face face) {
  FontMetrics m;
  if (auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD))) {
    m.x_min = head->xMin;
    m.y_min = head->yMin;
    m.x_max = head->xMax;
    m.y_max = head->yMax;
    m.italic = (head->Mac_Style & 2) != 0;
  }
  if (auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    m.ascender = hhea->Ascender;
    m.descender = hhea->Descender;
  }
  // Stands in until OS/2 gives a height, so it must come after hhea is read and before OS/2. The
  // field exists only from version 2 on: with ascender 1069, a version 1 table leaves 1069, while
  // version 3 with 714 gives 714.
  m.cap_height = m.ascender;
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  if (auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    m.weight_class = os2->usWeightClass;
    m.italic = m.italic || (os2->fsSelection & 1) != 0;
    if (os2->version >= 2 && os2->sCapHeight > 0) m.cap_height = os2->sCapHeight;
  }
  // A 16.16 fixed-point number of degrees: -786432 / 65536 is -12.
  if (auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST)))
    m.italic_angle = static_cast<double>(post->italicAngle) / 65536.0;
  return m;
}

}  // namespace

struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::string_view bytes;
  std::vector<CharMapUse> maps;
  FontMetrics metrics;

  // The face goes first, because closing the library also frees its faces. The null checks let
  // read return early with a half-built Impl.
  ~Impl() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

std::expected<FontFace, std::string> FontFace::read(std::string_view bytes) {
  auto impl = std::make_unique<Impl>();
  impl->bytes = bytes;
  if (FT_Error e = FT_Init_FreeType(&impl->library); e != 0)
    return std::unexpected(error_text("could not start the font reader", e));
  if (FT_Error e = FT_New_Memory_Face(impl->library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                      static_cast<FT_Long>(bytes.size()), 0, &impl->face);
      e != 0) {
    impl->face = nullptr;
    return std::unexpected(error_text("could not read the font", e));
  }
  // Also keeps units_per_em() from ever being 0, so it can be divided by.
  if (!FT_IS_SFNT(impl->face) || impl->face->units_per_EM == 0)
    return std::unexpected(std::string("could not read the font: not a TrueType font"));
  impl->maps = unicode_char_maps(impl->face);
  impl->metrics = read_metrics(impl->face);
  return FontFace(std::move(impl));
}

// These members are defined here because Impl is complete only in this file, and unique_ptr needs
// that to delete it.
FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

// Glyph 0 means the map lacks the character, so the next map is tried. An unreadable map gives
// nothing, even if a later one has the character.
std::optional<uint32_t> FontFace::glyph_for(char32_t c) const {
  for (const CharMapUse& use : impl_->maps) {
    if (!use.readable || FT_Set_Charmap(impl_->face, use.map) != 0) return std::nullopt;
    if (FT_UInt glyph = FT_Get_Char_Index(impl_->face, c); glyph != 0) return glyph;
  }
  return std::nullopt;
}

std::expected<int32_t, std::string> FontFace::advance(uint32_t glyph) const {
  FT_Fixed advance = 0;
  // FT_LOAD_NO_SCALE gives whole font units, not 16.16 values, so the cast below needs no shift:
  // 600 at 1000 units per em is 0.6 of the font size.
  if (FT_Error e = FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &advance); e != 0)
    return std::unexpected(error_text("could not read a glyph's advance", e));
  return static_cast<int32_t>(advance);
}

uint16_t FontFace::units_per_em() const { return impl_->face->units_per_EM; }

const FontMetrics& FontFace::metrics() const { return impl_->metrics; }

std::string FontFace::postscript_name() const {
  const char* name = FT_Get_Postscript_Name(impl_->face);
  return name != nullptr ? std::string(name) : std::string();
}

std::string_view FontFace::bytes() const { return impl_->bytes; }

}  // namespace quillory::exports::pdf
