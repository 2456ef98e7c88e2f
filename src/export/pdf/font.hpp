// A TrueType face read from bytes in memory (FreeType): the character
// lookup and glyph advances that text is measured with, and the table
// values a PDF font descriptor needs.
//
// The face reads the bytes in place, so they must outlive it (the embedded
// fonts live for the whole program). A lookup selects character maps inside
// the face: one thread at a time per face. Movable, not copyable.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillory::exports::pdf {

// Values of the face's head, hhea, OS/2 and post tables, in font units.
struct FontMetrics {
  int x_min = 0;  // bounding box of all glyphs (head)
  int y_min = 0;
  int x_max = 0;
  int y_max = 0;
  int ascender = 0;         // hhea
  int descender = 0;        // hhea, negative below the baseline
  int cap_height = 0;       // OS/2 (version 2 and later), else the ascender
  int weight_class = 400;   // OS/2 usWeightClass
  double italic_angle = 0;  // post, degrees counter-clockwise from vertical
  bool italic = false;      // head macStyle or OS/2 fsSelection
};

class FontFace {
 public:
  // The face at index 0 of the bytes; the error names what FreeType said.
  // Requires: `bytes` outlives the face.
  static std::expected<FontFace, std::string> read(std::string_view bytes);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  // The glyph of a character: the Unicode character maps are tried in file
  // order (platform Unicode; Windows encoding 1; Windows encoding 10 in
  // format 12 or 13) and the first that maps it decides. None when no map
  // does, or when a map met on the way cannot be read.
  std::optional<uint32_t> glyph_for(char32_t c) const;

  // The horizontal advance in font units, or FreeType's reason.
  std::expected<int32_t, std::string> advance(uint32_t glyph) const;

  uint16_t units_per_em() const;
  const FontMetrics& metrics() const;
  // The PostScript name ("Lato-Regular"); "" when the face has none.
  std::string postscript_name() const;
  // The bytes the face was read from.
  std::string_view bytes() const;

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::exports::pdf
