// What the text layout draws through: a page's drawing surface (its one
// layer) and the document that adds pages and picture objects. The PDF writer implements both;
// tests record the calls instead.
//
// Units: text and picture positions are millimetres from the page's
// bottom-left corner; line points are PDF points (1 mm = 2.834646 pt);
// font sizes are points; colours are RGB fractions 0..1. A canvas belongs
// to its document and lives as long as it; one thread draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillory::exports::pdf {

struct Rgb {
  double r = 0;
  double g = 0;
  double b = 0;
  bool operator==(const Rgb&) const = default;
};

struct PointPt {
  double x = 0;  // points from the left edge
  double y = 0;  // points from the bottom edge
  bool operator==(const PointPt&) const = default;
};

// An embedded font or a picture object of the document, by number.
struct PdfFontId {
  std::size_t index = 0;
  bool operator==(const PdfFontId&) const = default;
};
struct PdfImageId {
  std::size_t index = 0;
  bool operator==(const PdfImageId&) const = default;
};

// One glyph as drawn: its id in the font, the text it stands for (what a
// reader copies), and where it goes, in thousandths of the font size: the
// pen moves by `advance` after it, and it is drawn `x_offset` right of and
// `y_offset` above the pen. When several glyphs draw one cluster of
// characters, one of them carries the cluster's text and is declared as
// wide as the whole cluster (`span`), so a reader sees the text cover it;
// the others carry "".
struct PlacedGlyph {
  uint32_t glyph = 0;
  std::string text;
  double advance = 0;
  double x_offset = 0;
  double y_offset = 0;
  std::optional<double> span;  // the cluster's width, on its carrier
  bool operator==(const PlacedGlyph&) const = default;
};

class PdfCanvas {
 public:
  virtual ~PdfCanvas() = default;

  virtual void set_fill_color(Rgb color) = 0;
  virtual void set_stroke_color(Rgb color) = 0;
  virtual void set_line_width(double pt) = 0;
  // An open line through the points, stroked.
  virtual void polyline(std::span<const PointPt> points) = 0;
  // Shaped glyphs of one font, the first with its origin at (x, y) on the
  // baseline, in the fill colour.
  virtual void glyphs(std::span<const PlacedGlyph> glyphs, PdfFontId font, double size_pt,
                      double x_mm, double y_mm) = 0;
  // A picture with its lower-left corner at (x, y); `dpi` sets its size.
  virtual void image(PdfImageId image, double x_mm, double y_mm, double dpi) = 0;
};

// How the samples of a JPEG picture object are read: its colour space by
// component count, and CMYK data stored inverted (as an Adobe marker says).
enum class JpegColor { gray, rgb, cmyk, inverted_cmyk };

class PdfPages {
 public:
  virtual ~PdfPages() = default;
  // Appends a page with one layer and returns that layer's canvas.
  virtual PdfCanvas& add_page(double width_mm, double height_mm, std::string_view layer) = 0;
  // A JPEG picture object (8 bits, DCTDecode) holding the bytes unchanged;
  // the caller has read its size in pixels and its colour from the header.
  virtual PdfImageId add_jpeg(std::string bytes, uint32_t width_px, uint32_t height_px,
                              JpegColor color) = 0;
  // The logical structure a reader that reads aloud follows: what is drawn
  // on any page between begin_structure and its end_structure belongs to
  // that element (a standard structure type such as "H1", "P", "L", "LI",
  // "BlockQuote", "Figure" or "Caption"; `alt` the text that stands for a
  // figure); elements nest, in reading order. What is drawn outside every
  // element is page furniture. Documents that keep no structure ignore it.
  virtual void begin_structure(std::string_view /*type*/, std::string_view /*alt*/ = {}) {}
  virtual void end_structure() {}
};

// An element of the structure for the length of a scope.
class StructureScope {
 public:
  StructureScope(PdfPages& document, std::string_view type, std::string_view alt = {})
      : document_(document) {
    document_.begin_structure(type, alt);
  }
  ~StructureScope() { document_.end_structure(); }
  StructureScope(const StructureScope&) = delete;
  StructureScope& operator=(const StructureScope&) = delete;

 private:
  PdfPages& document_;
};

}  // namespace quillory::exports::pdf
