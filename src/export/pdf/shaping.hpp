// Text shaping with HarfBuzz: the glyphs a face draws for a piece of text,
// with their advances, offsets and the characters (clusters) they came
// from; and the script of a character, as HarfBuzz's Unicode data says.
//
// A Shaper reads the font bytes in place, so they must outlive it (the
// embedded fonts live for the whole program). One export owns its shapers;
// a shaper is used by one thread at a time. Movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quillory::exports::pdf {

// A script by its ISO 15924 tag as HarfBuzz writes it (hb_script_t).
using ScriptTag = uint32_t;

// The script of a character; Common (spaces, digits, punctuation) and
// Inherited (combining marks) have tags of their own.
ScriptTag script_of(char32_t c);
// Common, Inherited or Unknown: characters that take their neighbours' script.
bool is_neutral_script(ScriptTag script);

// One glyph of shaped text, in font units. `cluster` is the offset of the
// first UTF-16 unit of the characters the glyph belongs to.
struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;
  int32_t advance = 0;
  int32_t x_offset = 0;
  int32_t y_offset = 0;
  bool operator==(const ShapedGlyph&) const = default;
};

class Shaper {
 public:
  // Requires: `bytes` outlive the shaper. Bytes that are not a font give a
  // shaper whose every glyph is 0.
  explicit Shaper(std::string_view bytes);
  Shaper(Shaper&&) noexcept;
  Shaper& operator=(Shaper&&) noexcept;
  ~Shaper();

  // Shapes `length` units of `text` from `start` in the given direction and
  // script, the rest of the text serving as context. The glyphs come in
  // visual order (right to left runs reversed), clusters counted in `text`.
  std::vector<ShapedGlyph> shape(std::u16string_view text, std::size_t start, std::size_t length,
                                 bool right_to_left, ScriptTag script) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::exports::pdf
