/*
 * Draws the logo as an RGBA picture of a chosen size by testing sample points against geometric
 * shapes. The shapes live in a fixed 1024 by 1024 box with y pointing down, and each pairs an
 * inside test with a colour function. logo_shapes() lists them from bottom to top, and draw_logo()
 * maps an 8 by 8 grid of points per pixel into the box, takes the topmost shape at each point and
 * averages the results.
 */
#include "draw-icons/logo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace quillory::icons {
namespace {

struct Point {
  double x = 0;
  double y = 0;
};

// Channels run from 0 to 255 but are kept as doubles, so averaging 64 samples loses nothing before
// the final rounding.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Takes 0xRRGGBB; 0xF472B6 gives 244, 114, 182.
constexpr Rgb hex(std::uint32_t v) {
  return {double((v >> 16) & 0xFF), double((v >> 8) & 0xFF), double(v & 0xFF)};
}

Rgb mix(Rgb a, Rgb b, double t) {
  // Points beyond either end of a gradient keep the end colour, which the background relies on.
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

struct Shape {
  std::function<bool(Point)> inside;
  std::function<Rgb(Point)> colour;
};

using Polygon = std::vector<Point>;

// An arc around (cx, cy) from angle a0 to a1 in degrees, y pointing down
// (so growing angles turn clockwise on screen, the view box's sweep 1).
void append_arc(Polygon& polygon, double cx, double cy, double r, double a0, double a1) {
  constexpr int kSteps = 24;
  // Starts at 1, so the arc's first point must already be in the polygon. A quarter turn takes 24
  // chords of 3.75°, which at radius 72 stray less than 0.04 units from the true arc.
  for (int i = 1; i <= kSteps; ++i) {
    const double a = (a0 + (a1 - a0) * i / kSteps) * std::numbers::pi / 180;
    polygon.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
}

bool in_polygon(const Polygon& polygon, Point p) {
  bool in = false;
  // Counts the edges crossed to the right of the point; an odd count means inside. `j` starts at
  // the last point, so the closing edge is included and need not be repeated in the polygon.
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point a = polygon[i], b = polygon[j];
    // The first comparison skips horizontal edges, which would otherwise divide by zero, and
    // counts a corner shared by two edges only once when the ray passes through it.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

bool in_rounded_rect(Point p, double x, double y, double w, double h, double r) {
  if (p.x < x || p.x > x + w || p.y < y || p.y > y + h) return false;
  // Finds the nearest point of the rectangle shrunk by r; only near a corner can it be further
  // than r away. r must not exceed half of w or h, or the clamp limits would cross.
  const double nx = std::clamp(p.x, x + r, x + w - r), ny = std::clamp(p.y, y + r, y + h - r);
  return std::hypot(p.x - nx, p.y - ny) <= r;
}

double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  // The two end points must differ, since the squared length is the divisor.
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// "M314 176 H636 L780 320 V770 a72 72 0 0 1 -72 72 H314 a72 72 0 0 1 -72 -72
//  V248 a72 72 0 0 1 72 -72 Z"
Polygon sheet() {
  Polygon p = {{314, 176}, {636, 176}, {780, 320}, {780, 770}};
  append_arc(p, 708, 770, 72, 0, 90);
  p.push_back({314, 842});
  append_arc(p, 314, 770, 72, 90, 180);
  p.push_back({242, 248});
  append_arc(p, 314, 248, 72, 180, 270);
  return p;
}

// "M636 176 V282 a38 38 0 0 0 38 38 H780 Z"
Polygon folded_corner() {
  Polygon p = {{636, 176}, {636, 282}};
  // The angles fall from 180 to 90, so this arc turns the other way from those of sheet() and
  // curves inwards.
  append_arc(p, 674, 282, 38, 180, 90);
  p.push_back({780, 320});
  return p;
}

Shape solid(std::function<bool(Point)> inside, std::uint32_t colour) {
  return {std::move(inside), [c = hex(colour)](Point) { return c; }};
}

// The pencil's parts, in its own frame: moved to (736, 640) and turned 45°.
std::vector<Shape> pencil() {
  auto local = [](std::function<bool(Point)> inside) {
    return [inside = std::move(inside)](Point p) {
      // Undoes the placement by turning the point back by 45° instead of turning the shape. The
      // tip at (0, 196) in the pencil's frame thus appears near (597, 779), at the lower left.
      const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
      const double dx = p.x - 736, dy = p.y - 640;
      return inside({dx * c + dy * s, -dx * s + dy * c});
    };
  };
  auto rect = [](double x, double y, double w, double h, double r) {
    return [=](Point p) { return in_rounded_rect(p, x, y, w, h, r); };
  };
  auto triangle = [](Polygon t) {
    return [t = std::move(t)](Point p) { return in_polygon(t, p); };
  };
  // Order matters, as later parts cover earlier ones: the 26 wide strip lies on the body, and the
  // dark tip on the pale cone.
  return {solid(local(rect(-42, -196, 84, 46, 22)), 0xF472B6),
          solid(local(rect(-42, -152, 84, 34, 0)), 0xCBD5E1),
          solid(local(rect(-42, -118, 84, 210, 0)), 0xFBBF24),
          solid(local(rect(-42, -118, 26, 210, 0)), 0xF59E0B),
          solid(local(triangle({{-42, 92}, {42, 92}, {0, 196}})), 0xFDE4B5),
          solid(local(triangle({{-15, 158}, {15, 158}, {0, 196}})), 0x1E293B)};
}

// Bottom first; every shape is opaque.
std::vector<Shape> logo_shapes() {
  std::vector<Shape> shapes;
  // Gradients in the shape's bounding box: t is the projection onto the
  // gradient vector measured in box units.
  shapes.push_back({[](Point p) { return in_rounded_rect(p, 0, 0, 1024, 1024, 232); },
                    [](Point p) {
                      const double u = p.x / 1024, v = p.y / 1024;
                      // The divisor is the squared length of the vector (0.35, 1). The lower right
                      // corner gives 1.35 / 1.1225, about 1.2, which mix() cuts to 1.
                      return mix(hex(0x4C8DFF), hex(0x1B3FBF), (0.35 * u + v) / (0.35 * 0.35 + 1));
                    }});
  // The polygon is built once and kept in the closure, not rebuilt for each sample.
  shapes.push_back(solid([s = sheet()](Point p) { return in_polygon(s, p); }, 0xFFFFFF));
  shapes.push_back(solid([f = folded_corner()](Point p) { return in_polygon(f, p); }, 0xCFE0FF));
  shapes.push_back({[](Point p) { return std::hypot(p.x - 511, p.y - 470) <= 128; },
                    [](Point p) {
                      // The circle's bounding box starts at 511 - 128 = 383 and 470 - 128 = 342
                      // and is 256 wide.
                      const double u = (p.x - 383) / 256, v = (p.y - 342) / 256;
                      return mix(hex(0x3B82F6), hex(0x1D4ED8), (u + v) / 2);
                    }});
  // Filled and stroked 26 wide with round joins: the triangle grown by 13.
  shapes.push_back(solid(
      [](Point p) {
        const Polygon t = {{478, 412}, {478, 528}, {580, 470}};
        return in_polygon(t, p) || segment_distance(p, t[0], t[1]) <= 13 ||
               segment_distance(p, t[1], t[2]) <= 13 || segment_distance(p, t[2], t[0]) <= 13;
      },
      0xFFFFFF));
  shapes.push_back(
      solid([](Point p) { return in_rounded_rect(p, 322, 664, 376, 38, 19); }, 0x9DBBFF));
  shapes.push_back(
      solid([](Point p) { return in_rounded_rect(p, 322, 734, 256, 38, 19); }, 0xC4D6FF));
  for (auto& part : pencil()) shapes.push_back(std::move(part));
  return shapes;
}

}  // namespace

media::Picture draw_logo(std::uint32_t size) {
  constexpr int kGrid = 8;
  const auto shapes = logo_shapes();
  media::Picture picture(size, size, media::PixelFormat::rgba);
  const double unit = 1024.0 / size;
  for (std::uint32_t y = 0; y < size; ++y) {
    auto row = picture.row(y);
    for (std::uint32_t x = 0; x < size; ++x) {
      Rgb sum;
      int covered = 0;
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          // Samples sit at the centres of the grid cells. At size 256 a pixel spans 4 units, so
          // the first sample lies at 0.25.
          const Point p{(x + (sx + 0.5) / kGrid) * unit, (y + (sy + 0.5) / kGrid) * unit};
          // Searching from the back finds the topmost shape first, and since shapes are opaque
          // nothing below it counts.
          auto top = std::find_if(shapes.rbegin(), shapes.rend(),
                                  [&](const Shape& s) { return s.inside(p); });
          if (top == shapes.rend()) continue;
          const Rgb c = top->colour(p);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
          ++covered;
        }
      }
      // Straight alpha: the colour is the mean over the covered samples.
      const double n = std::max(covered, 1);
      // A pixel with 32 of 64 samples covered gets alpha 127.5, rounded to 128, and its colour is
      // not darkened. With none covered, the divisor of 1 leaves all four channels at 0.
      const std::array<double, 4> out = {sum.r / n, sum.g / n, sum.b / n,
                                         255.0 * covered / (kGrid * kGrid)};
      for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<std::uint8_t>(std::lround(out[k]));
    }
  }
  return picture;
}

}  // namespace quillory::icons
