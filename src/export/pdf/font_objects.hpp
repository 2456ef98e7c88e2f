// The PDF objects of one embedded font: a Type0 font (Identity-H, two-byte
// codes) over a CIDFontType2 descendant whose file is the face cut down to
// the glyphs used (named with a six-letter subset tag, "ABCDEF+Lato-Bold"),
// with the widths of those glyphs, a CIDToGIDMap into the cut file and a
// ToUnicode map that gives each code its text.
//
// Codes (CIDs) are given out per distinct glyph and text, from 1, so a glyph
// drawn for different characters is copied as each of them. Pure apart
// from the output it writes to; one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quillory::exports::pdf {

class FontFace;
class PdfOutput;

// The glyph and text of one code: code n is the entry at n − 1.
struct CidGlyph {
  uint32_t glyph = 0;
  std::string text;  // UTF-8; "" for a glyph that adds no text
  double width = 0;  // declared, in thousandths of the size
};

// The numbers of a font's objects, reserved before any is written.
struct FontObjects {
  int type0 = 0;
  int cid = 0;
  int descriptor = 0;
  int file = 0;
  int to_unicode = 0;
  int cid_to_gid = 0;
};
FontObjects reserve_font_objects(PdfOutput& out);

// The six capital letters a subset's name starts with, the same for the
// same face and glyphs.
std::string subset_tag(std::string_view postscript_name, std::span<const CidGlyph> codes);

// Writes the six objects. The error is the subsetter's or the compressor's
// sentence; objects already written stay in `out`.
std::expected<void, std::string> write_font_objects(PdfOutput& out, const FontFace& face,
                                                    std::span<const CidGlyph> codes,
                                                    const FontObjects& objects);

}  // namespace quillory::exports::pdf
