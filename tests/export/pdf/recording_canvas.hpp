// A document whose pages record what is drawn on them, for layout tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/pdf/canvas.hpp"

namespace quillory::exports::pdf::testing {

// Stands in for a real PDF document so that tests can inspect drawing as plain values.
// RecordingPages hands out a RecordingCanvas for each added page and keeps the page sizes and
// JPEGs; each canvas call appends one CanvasOp to ops. Nothing is drawn, clipped or checked, so
// the record shows exactly the arguments received, in call order. Tests read ops directly or pick
// out one kind with of<T>().
struct FillColor {
  Rgb color;
  bool operator==(const FillColor&) const = default;
};
// Same content as FillColor but a type of its own, which is how the variant and of<T>() tell the
// two apart.
struct StrokeColor {
  Rgb color;
  bool operator==(const StrokeColor&) const = default;
};
struct LineWidth {
  double pt = 0;
  bool operator==(const LineWidth&) const = default;
};
struct Polyline {
  std::vector<PointPt> points;
  bool operator==(const Polyline&) const = default;
};
// A run of glyphs; `text` joins what they stand for, in drawing order.
struct DrawnText {
  std::string text;
  PdfFontId font;
  double size_pt = 0;
  double x_mm = 0;
  double y_mm = 0;  // from the bottom edge
  std::vector<PlacedGlyph> glyphs;
  bool operator==(const DrawnText&) const = default;
};
struct DrawnImage {
  PdfImageId image;
  double x_mm = 0;
  double y_mm = 0;
  // Pixels per inch; with the pixel size kept in RecordingPages::jpegs this gives the drawn size,
  // as pixels / dpi * 25.4 mm.
  double dpi = 0;
  bool operator==(const DrawnImage&) const = default;
};
using CanvasOp = std::variant<FillColor, StrokeColor, LineWidth, Polyline, DrawnText, DrawnImage>;

class RecordingCanvas final : public PdfCanvas {
 public:
  void set_fill_color(Rgb c) override { ops.emplace_back(std::in_place_type<FillColor>, c); }
  void set_stroke_color(Rgb c) override { ops.emplace_back(std::in_place_type<StrokeColor>, c); }
  void set_line_width(double pt) override { ops.emplace_back(std::in_place_type<LineWidth>, pt); }
  void polyline(std::span<const PointPt> points) override {
    // The span only borrows the caller's points, so they are copied to outlive the call.
    ops.emplace_back(std::in_place_type<Polyline>,
                     std::vector<PointPt>(points.begin(), points.end()));
  }
  void glyphs(std::span<const PlacedGlyph> glyphs, PdfFontId font, double size_pt, double x_mm,
              double y_mm) override {
    std::string text;
    for (const PlacedGlyph& g : glyphs) text += g.text;
    ops.emplace_back(std::in_place_type<DrawnText>, std::move(text), font, size_pt, x_mm, y_mm,
                     std::vector<PlacedGlyph>(glyphs.begin(), glyphs.end()));
  }
  void image(PdfImageId image, double x_mm, double y_mm, double dpi) override {
    ops.emplace_back(std::in_place_type<DrawnImage>, image, x_mm, y_mm, dpi);
  }

  // Only the operations of one kind, in order.
  template <class T>
  std::vector<T> of() const {
    std::vector<T> out;
    // Copies the matches, so the result stays valid when more is drawn.
    for (const auto& op : ops)
      if (auto* p = std::get_if<T>(&op)) out.push_back(*p);
    return out;
  }

  std::vector<CanvasOp> ops;
};

class RecordingPages final : public PdfPages {
 public:
  struct PageSize {
    double width_mm = 0;
    double height_mm = 0;
    std::string layer;
    bool operator==(const PageSize&) const = default;
  };

  struct Jpeg {
    std::string bytes;
    uint32_t width_px = 0;
    uint32_t height_px = 0;
    JpegColor color = JpegColor::rgb;
  };

  PdfCanvas& add_page(double width_mm, double height_mm, std::string_view layer) override {
    // Sizes and pages grow together, so sizes[i] belongs to pages[i].
    sizes.push_back({width_mm, height_mm, std::string(layer)});
    return pages.emplace_back();
  }
  PdfImageId add_jpeg(std::string bytes, uint32_t width_px, uint32_t height_px,
                      JpegColor color) override {
    jpegs.push_back({std::move(bytes), width_px, height_px, color});
    // The id is the index into jpegs, 0 for the first. Equal bytes added twice get two entries and
    // two ids.
    return PdfImageId{jpegs.size() - 1};
  }

  std::deque<RecordingCanvas> pages;  // stable: the layout keeps pointers
  std::vector<PageSize> sizes;
  std::vector<Jpeg> jpegs;  // in the order added
};

}  // namespace quillory::exports::pdf::testing
