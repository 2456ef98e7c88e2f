/*
 * Covers a rectangle of an RGBA picture with a mosaic of its own pixels or with a filled box
 * bearing a drawn logo. percent_box_pixels turns a box in percent into pixels; both painters take
 * such a rectangle, build their patch separately and write it back through put_picture, which
 * overwrites, or blend_over, which mixes by alpha. These two cut at the right and bottom edges, so
 * a rectangle may reach past the picture.
 */
#include "media/paint.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quillory::media {
namespace {

constexpr std::uint32_t kLogoSize = 512;

std::uint32_t floor_u32(double v) {
  // The negated test sends NaN to 0 as well; with the cap below it keeps the cast in range, since
  // converting an out-of-range double is undefined.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::floor(v));
}

std::uint32_t ceil_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::ceil(v));
}

// Copies `part` into `picture` at (x, y), cut at the picture's edges.
void put_picture(Picture& picture, const Picture& part, std::uint32_t x, std::uint32_t y) {
  if (x >= picture.width() || y >= picture.height()) return;
  const std::uint32_t w = std::min(part.width(), picture.width() - x);
  const std::uint32_t h = std::min(part.height(), picture.height() - y);
  // Used for both pictures, so `part` must have the same format.
  const std::size_t c = picture.channels();
  for (std::uint32_t row = 0; row < h; ++row) {
    auto from = part.row(row).subspan(0, std::size_t{w} * c);
    std::copy(from.begin(), from.end(), picture.row(y + row).begin() + std::size_t{x} * c);
  }
}

// Signed distance of (px, py) from the segment a–b, less the half width.
double capsule_distance(double px, double py, double ax, double ay, double bx, double by,
                        double half_width) {
  const double dx = bx - ax, dy = by - ay;
  // Held to 0..1 so that the ends come out round. The end points must differ, or this divides by
  // zero.
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy)) - half_width;
}

// A white "Q": a thick ring and a slanted tail, edges smoothed over a pixel.
Picture draw_logo() {
  Picture logo(kLogoSize, kLogoSize, PixelFormat::rgba);
  constexpr double cx = 250, cy = 240, outer = 200, inner = 128;
  for (std::uint32_t y = 0; y < kLogoSize; ++y) {
    auto row = logo.row(y);
    for (std::uint32_t x = 0; x < kLogoSize; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      const double r = std::hypot(px - cx, py - cy);
      const double ring = std::max(r - outer, inner - r);
      const double tail = capsule_distance(px, py, 300, 300, 440, 460, 38);
      // Distances are negative inside, so min joins ring and tail. On an edge the distance is 0,
      // giving coverage 0.5 and alpha 128.
      const double coverage = std::clamp(0.5 - std::min(ring, tail), 0.0, 1.0);
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255;
      row[4 * x + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return logo;
}

}  // namespace

PixelRect percent_box_pixels(const PercentBox& box, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t x0 = floor_u32(box.left / 100 * width);
  const std::uint32_t y0 = floor_u32(box.top / 100 * height);
  const std::uint32_t room_x = x0 > width ? 0 : width - x0;
  const std::uint32_t room_y = y0 > height ? 0 : height - y0;
  // Left 90 and width 20 on 200 pixels give x 180 and width 20. A box starting at the right edge
  // still gets width 1, wholly outside the picture.
  return {x0, y0, std::max(1u, std::min(room_x, ceil_u32(box.width / 100 * width))),
          std::max(1u, std::min(room_y, ceil_u32(box.height / 100 * height)))};
}

MosaicGrid mosaic_grid(std::uint32_t width, std::uint32_t height) {
  // 120 × 60 gives cells of 10, so 12 × 6; 30 × 20 falls to the minimum of 8, so 3 × 2.
  const std::uint32_t cell = std::max(8u, std::min(width, height) / 6);
  return {cell, std::max(1u, width / cell), std::max(1u, height / cell)};
}

void paint_mosaic(Picture& picture, PixelRect rect) {
  assert(picture.format() == PixelFormat::rgba);
  const std::uint32_t x = std::min(rect.x, picture.width());
  const std::uint32_t y = std::min(rect.y, picture.height());
  const Picture part = crop_picture(picture, {x, y, std::min(picture.width() - x, rect.width),
                                              std::min(picture.height() - y, rect.height)});
  const MosaicGrid grid = mosaic_grid(rect.width, rect.height);
  // Shrinking averages the pixels of a cell; nearest then enlarges the averages into flat,
  // hard-edged blocks.
  const Picture cells = resize_picture(part, grid.across, grid.down, ResizeFilter::triangle);
  put_picture(picture, resize_picture(cells, rect.width, rect.height, ResizeFilter::nearest),
              rect.x, rect.y);
}

void paint_logo(Picture& picture, PixelRect rect) {
  assert(picture.format() == PixelFormat::rgba);
  Picture fill(rect.width, rect.height, PixelFormat::rgba);
  for (std::size_t i = 0; i < fill.pixels().size(); ++i) fill.pixels()[i] = kLogoFill[i % 4];
  put_picture(picture, fill, rect.x, rect.y);
  const auto side = static_cast<std::uint32_t>(0.86 * std::min(rect.width, rect.height));
  // A shorter side under 10 pixels leaves just the fill. 40 × 30 gives side 25, placed 7 across
  // and 2 down.
  if (side < 8) return;
  blend_over(picture, resize_picture(logo_picture(), side, side, ResizeFilter::lanczos3),
             rect.x + (rect.width - side) / 2, rect.y + (rect.height - side) / 2);
}

const Picture& logo_picture() {
  // Drawn on the first call, and once even if threads arrive together.
  static const Picture logo = draw_logo();
  return logo;
}

void blend_over(Picture& picture, const Picture& top, std::uint32_t x, std::uint32_t y) {
  assert(picture.format() == PixelFormat::rgba && top.format() == PixelFormat::rgba);
  if (x >= picture.width() || y >= picture.height()) return;
  const std::uint32_t w = std::min(top.width(), picture.width() - x);
  const std::uint32_t h = std::min(top.height(), picture.height() - y);
  for (std::uint32_t row = 0; row < h; ++row) {
    auto src = top.row(row);
    auto dst = picture.row(y + row).subspan(std::size_t{x} * 4);
    for (std::uint32_t i = 0; i < w; ++i) {
      const unsigned a = src[4 * i + 3];
      for (int k = 0; k < 3; ++k) {
        const unsigned mixed = src[4 * i + k] * a + dst[4 * i + k] * (255 - a);
        // Adding 127 rounds to nearest: 255 at alpha 128 over 0 is 32640, stored as 128.
        dst[4 * i + k] = static_cast<std::uint8_t>((mixed + 127) / 255);
      }
      // The backdrop adds what the top leaves uncovered: 128 over 100 gives 128 + 49 = 177.
      const unsigned alpha = a + dst[4 * i + 3] * (255 - a) / 255;
      dst[4 * i + 3] = static_cast<std::uint8_t>(std::min(alpha, 255u));
    }
  }
}

}  // namespace quillory::media
