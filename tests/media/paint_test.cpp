/*
 * Tests for covering part of a picture with a mosaic or a logo, and for turning percentage boxes
 * into the pixel rectangles used for that. The painting tests keep a copy of a gradient, paint
 * into the other copy, and then check both that the inside has the expected pattern and that
 * nothing outside has changed. All pictures here are rgba, which the pixel helper relies on.
 */
#include "media/paint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quillory::media {
namespace paint_test {

// Every pixel different from its neighbours, so any change shows.
Picture gradient(std::uint32_t w, std::uint32_t h) {
  Picture p(w, h, PixelFormat::rgba);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto px = p.row(y).subspan(4 * x, 4);
      // The products wrap at 256, but a step of one column still moves red by 7 and a step of one
      // row moves green by 5, modulo 256.
      px[0] = static_cast<std::uint8_t>(x * 7);
      px[1] = static_cast<std::uint8_t>(y * 5);
      px[2] = static_cast<std::uint8_t>((x * y) % 251);
      px[3] = 255;
    }
  }
  return p;
}

// Returns a copy, so values can be compared or kept in a set while the picture is painted on. The
// offset of 4 bytes per pixel is right for rgba only.
std::array<std::uint8_t, 4> pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
  auto px = p.row(y).subspan(4 * x, 4);
  return {px[0], px[1], px[2], px[3]};
}

// Whether every pixel outside rect equals the same pixel of `before`.
bool unchanged_outside(const Picture& before, const Picture& after, PixelRect r) {
  for (std::uint32_t y = 0; y < after.height(); ++y) {
    for (std::uint32_t x = 0; x < after.width(); ++x) {
      // The right and bottom borders are exclusive: a rectangle at 12 with width 8 covers columns
      // 12 to 19.
      const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      if (!inside && pixel(before, x, y) != pixel(after, x, y)) return false;
    }
  }
  return true;
}

TEST(Paint, PercentBoxesBecomePixelRectangles) {
  struct Case {
    PercentBox box;
    std::uint32_t w, h;
    PixelRect want;
  };
  // In the first case 10% and 30% of 200 give 20 and 60, and 20% and 40% of 100 give 20 and 40.
  // The last result starts at 100 in a picture 100 wide, so a returned rectangle may lie outside
  // the picture.
  for (const Case& c : std::to_array<Case>({
           {{10, 20, 30, 40}, 200, 100, {20, 20, 60, 40}},
           {{10.5, 0, 10.1, 1}, 100, 100, {10, 0, 11, 1}},  // left floors, width ceils
           {{90, 90, 20, 20}, 100, 100, {90, 90, 10, 10}},  // cut at the edge
           {{-5, -1, 0, 0}, 100, 100, {0, 0, 1, 1}},        // at least one pixel
           {{100, 100, 5, 5}, 100, 100, {100, 100, 1, 1}},  // past the edge
       })) {
    PixelRect got = percent_box_pixels(c.box, c.w, c.h);
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height),
              std::tie(c.want.x, c.want.y, c.want.width, c.want.height))
        << c.box.left << " " << c.box.top << " " << c.box.width << " " << c.box.height;
  }
}

TEST(Paint, MosaicCellsFollowTheShorterSide) {
  // The values are the cell side, then columns and rows. A shorter side of 300 gives cells of 50,
  // so 12 × 6; small rectangles use 8, so 30 / 8 and 20 / 8 round down to 3 × 2. Neither count
  // drops below 1.
  EXPECT_EQ(mosaic_grid(30, 20), (MosaicGrid{8, 3, 2}));
  EXPECT_EQ(mosaic_grid(600, 300), (MosaicGrid{50, 12, 6}));
  EXPECT_EQ(mosaic_grid(5, 3), (MosaicGrid{8, 1, 1}));
}

TEST(Paint, MosaicPaintsUniformBlocksInsideTheRectangleOnly) {
  const Picture before = gradient(64, 48);
  Picture p = before;
  // The corner (7, 9) is no multiple of the block size, so the test fails if blocks are aligned to
  // the picture instead of the rectangle.
  const PixelRect rect{7, 9, 30, 20};
  paint_mosaic(p, rect);
  EXPECT_TRUE(unchanged_outside(before, p, rect));
  // 3 × 2 blocks of 10 × 10 pixels, each one colour, neighbours different.
  std::set<std::array<std::uint8_t, 4>> colours;
  for (std::uint32_t by = 0; by < 2; ++by) {
    for (std::uint32_t bx = 0; bx < 3; ++bx) {
      const auto first = pixel(p, rect.x + 10 * bx, rect.y + 10 * by);
      colours.insert(first);
      for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 10; ++x)
          ASSERT_EQ(pixel(p, rect.x + 10 * bx + x, rect.y + 10 * by + y), first);
    }
  }
  // The set drops duplicates, so six entries mean that no two blocks share a colour.
  EXPECT_EQ(colours.size(), 6u);
}

TEST(Paint, MosaicAtTheEdgeIsCutOff) {
  const Picture before = gradient(20, 20);
  Picture p = before;
  paint_mosaic(p, {12, 12, 8, 8});
  EXPECT_TRUE(unchanged_outside(before, p, {12, 12, 8, 8}));
  // An 8 × 8 rectangle holds a single cell, so its opposite corners have the same colour.
  EXPECT_EQ(pixel(p, 12, 12), pixel(p, 19, 19));
}

TEST(Paint, LogoFillsTheRectangleAndDrawsTheLogoInItsMiddle) {
  const Picture before = gradient(200, 120);
  Picture p = before;
  const PixelRect rect{20, 10, 160, 100};
  paint_logo(p, rect);
  EXPECT_TRUE(unchanged_outside(before, p, rect));
  const std::array<std::uint8_t, 4> fill = kLogoFill;
  EXPECT_EQ(fill, (std::array<std::uint8_t, 4>{37, 99, 235, 255}));
  // Corners keep the plain fill; the 86-pixel logo covers the middle.
  EXPECT_EQ(pixel(p, 20, 10), fill);
  EXPECT_EQ(pixel(p, 179, 109), fill);
  // Inside the rectangle but left of the logo, which starts at column 57: the middle is 20 + 80 =
  // 100, less half of 86.
  EXPECT_EQ(pixel(p, 50, 60), fill);
  int white = 0;
  for (std::uint32_t y = 17; y < 103; ++y)
    for (std::uint32_t x = 57; x < 143; ++x) white += pixel(p, x, y)[0] > 200;
  EXPECT_GT(white, 500);
}

TEST(Paint, ASmallLogoRectangleGetsTheFillAlone) {
  Picture p = gradient(20, 20);
  paint_logo(p, {3, 3, 9, 9});  // 0.86 × 9 gives 7, below 8
  // The whole 9 × 9 area is checked, as even one logo pixel would be wrong here.
  for (std::uint32_t y = 3; y < 12; ++y)
    for (std::uint32_t x = 3; x < 12; ++x) ASSERT_EQ(pixel(p, x, y), kLogoFill);
}

TEST(Paint, TheLogoIsASquareMarkOnTransparency) {
  const Picture& logo = logo_picture();
  EXPECT_EQ(logo.width(), 512u);
  EXPECT_EQ(logo.height(), 512u);
  EXPECT_EQ(logo.format(), PixelFormat::rgba);
  // The transparent corner lets the fill show around the mark when the logo is drawn.
  EXPECT_EQ(pixel(logo, 0, 0)[3], 0);
  EXPECT_EQ(pixel(logo, 250, 60)[3], 255);  // on the ring
  EXPECT_EQ(pixel(logo, 250, 240)[3], 0);   // its hole
}

}  // namespace paint_test
}  // namespace quillory::media
