// Painting over parts of a picture so they cannot be recognised: a coarse
// mosaic, or a solid fill in the application's colour with its logo on top.
//
// Boxes are given in percent of the picture so that one box fits the picture
// at any size; percent_box_pixels turns one into the pixel rectangle that is
// painted. Painting works on 8-bit RGBA pictures in place and never touches
// a pixel outside the rectangle or the picture. Pure apart from the picture
// passed in; any thread. The logo is drawn once, on first use, and shared
// read-only afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "media/image.hpp"

namespace quillory::media {

// A rectangle in percent of a picture's width (left, width) and height (top, height).
struct PercentBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const PercentBox&) const = default;
};

// The opaque fill under the logo: RGBA 37, 99, 235, 255.
inline constexpr std::array<std::uint8_t, 4> kLogoFill = {37, 99, 235, 255};

// The pixels a box covers in a W × H picture: x0 = ⌊left / 100 × W⌋ and y0
// likewise (negative becomes 0); width max(1, min(W − x0, ⌈width / 100 × W⌉))
// (W − x0 counting as 0 past the edge), height likewise.
PixelRect percent_box_pixels(const PercentBox& box, std::uint32_t width, std::uint32_t height);

// The mosaic of a w × h rectangle: cells of max(8, ⌊min(w, h) / 6⌋) pixels,
// max(1, ⌊w / cell⌋) across and max(1, ⌊h / cell⌋) down.
struct MosaicGrid {
  std::uint32_t cell = 0;
  std::uint32_t across = 0;
  std::uint32_t down = 0;
  bool operator==(const MosaicGrid&) const = default;
};
MosaicGrid mosaic_grid(std::uint32_t width, std::uint32_t height);

// The rectangle shrunk to its mosaic grid with a triangle filter and
// enlarged back with nearest-neighbour sampling, in place; whatever lies past
// the picture's edge is cut off. Requires: picture is RGBA.
void paint_mosaic(Picture& picture, PixelRect rect);

// The rectangle filled with kLogoFill, then the logo scaled (Lanczos, support
// 3) to s = ⌊0.86 × min(w, h)⌋ pixels square and blended over its centre when
// s is 8 or more. Requires: picture is RGBA.
void paint_logo(Picture& picture, PixelRect rect);

// The application's logo: 512 × 512 RGBA, a white mark on transparency.
const Picture& logo_picture();

// Draws `top` over `picture` at (x, y) with straight alpha blending, cut at
// the picture's edges. Requires: both RGBA.
void blend_over(Picture& picture, const Picture& top, std::uint32_t x, std::uint32_t y);

}  // namespace quillory::media
