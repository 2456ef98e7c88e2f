// One paragraph of styled runs made ready for lines: the runs' cleaned
// texts joined (white space collapsed to single spaces, none at either
// end; no-break spaces kept as they are), every character given a face,
// right-to-left levels resolved by ICU's bidi algorithm, and every piece of
// one face, level and script shaped with HarfBuzz.
//
// A character's face is its script's family (Common and Inherited
// characters take the script of the text before them) in its run's
// style, else the first face that has it. A character no face has is
// drawn as the box U+25A1 of Lato in its style; the box stands for the
// character when the text is copied.
//
// Offsets are UTF-16 units of text(); widths are millimetres at the size
// given. Borrows the faces; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/pdf/canvas.hpp"
#include "export/pdf/fonts.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {

struct TextRun;

// A piece of a line in one face, ready to draw.
struct PlacedRun {
  FaceIndex face = 0;
  std::vector<PlacedGlyph> glyphs;
  double width_mm = 0;
};

// Whether white space is collapsed and trimmed (text to flow) or kept as
// it is (a text to measure or draw as one line).
enum class WhiteSpace { collapse, keep };

class Paragraph {
 public:
  Paragraph(const PdfFaces& faces, std::span<const TextRun> runs, float size_pt,
            WhiteSpace spaces = WhiteSpace::collapse,
            util::unicode::BaseDirection base = util::unicode::BaseDirection::first_strong);

  std::u16string_view text() const { return text_; }
  bool empty() const { return text_.empty(); }
  // The paragraph's direction: the base given, or its first strong
  // character's.
  bool right_to_left() const { return right_to_left_; }
  // Whether a character of the paragraph has no face (and prints as a box).
  bool has_missing() const { return has_missing_; }

  // The width of the glyphs of the characters in [start, end); exact when
  // both are grapheme boundaries.
  double width(std::size_t start, std::size_t end) const;
  // `end` moved back over white space, not before `start`.
  std::size_t trim_end(std::size_t start, std::size_t end) const;
  // The pieces of the characters in [start, end) in drawing order, left to
  // right, as the bidi algorithm orders them on one line; neighbours in one
  // face make one piece.
  std::vector<PlacedRun> line(std::size_t start, std::size_t end) const;

 private:
  // A piece of one face (or of boxes), level and script, shaped.
  struct Item {
    std::size_t start = 0;
    std::size_t end = 0;
    FaceIndex face = 0;
    uint8_t level = 0;
    ScriptTag script = 0;
    bool boxes = false;               // characters no face has
    std::vector<ShapedGlyph> glyphs;  // visual order
  };

  void join(std::span<const TextRun> runs, WhiteSpace spaces);
  void itemize();
  void shape(Item& item) const;
  void measure();
  PlacedRun place(const Item& item, std::size_t start, std::size_t end) const;
  static std::pair<std::size_t, std::size_t> glyphs_within(const Item& item, std::size_t start,
                                                           std::size_t end);

  const PdfFaces& faces_;
  float size_pt_;
  std::u16string text_;
  std::vector<FaceStyle> styles_;  // by unit
  std::vector<uint8_t> levels_;    // by unit
  bool right_to_left_ = false;
  bool has_missing_ = false;
  std::vector<Item> items_;      // logical order
  std::vector<double> advance_;  // prefix sums of the width by unit, mm
};

}  // namespace quillory::exports::pdf
