/*
 * Tests for the numbers computed from a video still: sharpness as the variance of a Laplacian, and
 * a 64-bit difference hash. Synthetic pictures with known results check each measure alone. Others
 * go through measure_picture, which works on a grey copy at most 640 wide, and through
 * analyse_frame, which reads and decodes a file first. The end-to-end tests compare against the
 * same steps done one by one, so they follow any change in the steps themselves.
 */
#include "media/measures.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>

#include "support/temp_dir.hpp"

namespace quillory::media {
namespace measures_test {

using testing::TempDir;

// `level` receives the column first, then the row. Lambdas that return wider integers are narrowed
// to a byte by std::function, so their values must stay within 0 to 255.
Picture grey_picture(std::uint32_t w, std::uint32_t h,
                     const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& level) {
  Picture p(w, h, PixelFormat::grey);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) p.row(y)[x] = level(x, y);
  }
  return p;
}

// Textured colour still with detail at several scales.
Picture textured(std::uint32_t w, std::uint32_t h) {
  Picture p(w, h, PixelFormat::rgb);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The state advances once per pixel in row order, so the noise depends on the width, and
      // pictures of two sizes are not scaled copies of each other.
      noise = noise * 1103515245u + 12345u;
      const auto n = static_cast<std::uint8_t>(noise >> 24);
      const bool box = (x / 50 + y / 30) % 2 == 0;
      p.row(y)[3 * x] = static_cast<std::uint8_t>(box ? 200 : n / 2);
      p.row(y)[3 * x + 1] = static_cast<std::uint8_t>(x * 255 / w);
      p.row(y)[3 * x + 2] = n;
    }
  }
  return p;
}

TEST(Sharpness, FlatAndCheckerboardPictures) {
  const auto checker = [](std::uint32_t x, std::uint32_t y) -> std::uint8_t {
    return (x + y) % 2 ? 255 : 0;
  };
  // Every interior L is ±1020; 64 interior pixels balance exactly, 81 leave
  // one more of the centre-0 kind (L = +1020).
  const double off = 1020.0 / 81;
  struct Case {
    const char* name;
    Picture picture;
    double sharpness;
  };
  // A 10 × 10 picture has 8 × 8 interior pixels and an 11 × 11 one has 9 × 9. Pictures two pixels
  // wide or high have none, and the result must then be 0 instead of a division by zero.
  const std::array cases = {
      Case{"uniform", grey_picture(50, 40, [](auto, auto) { return 128; }), 0.0},
      Case{"checker even", grey_picture(10, 10, checker), 1020.0 * 1020.0},
      Case{"checker odd", grey_picture(11, 11, checker), 1020.0 * 1020.0 - off * off},
      Case{"two wide", grey_picture(2, 50, checker), 0.0},
      Case{"two high", grey_picture(50, 2, checker), 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(laplacian_variance(c.picture), c.sharpness);
  }
}

TEST(Sharpness, BlurLowersIt) {
  const Picture sharp = textured(400, 300);
  // Going down to an eighth of the size and back removes the fine noise but keeps the dimensions,
  // so only the detail differs between the two measurements.
  const Picture blurred = resize_picture(resize_picture(sharp, 50, 38, ResizeFilter::triangle), 400,
                                         300, ResizeFilter::triangle);
  const double s = measure_picture(sharp).sharpness;
  const double b = measure_picture(blurred).sharpness;
  EXPECT_GT(s, 1000.0);
  EXPECT_LT(b, 12.0);
}

TEST(DifferenceHash, BitsFollowRowsFromTheTopAndPairsFromTheLeft) {
  const auto bright_left = [](std::uint32_t x, std::uint32_t) {
    // The ramp falls from 255 to 0 over 900 columns. Neighbouring columns are often equal, but
    // after shrinking to 9 columns every pair differs clearly.
    return static_cast<std::uint8_t>(255 - x * 255 / 899);
  };
  const auto bright_right = [](std::uint32_t x, std::uint32_t) {
    return static_cast<std::uint8_t>(x * 255 / 899);
  };
  struct Case {
    const char* name;
    Picture picture;
    std::uint64_t hash;
  };
  // A bit is set when the left pixel of a pair is brighter than the right one; equal pixels give
  // 0. Each row makes 8 bits, the top row forming the highest byte. In the "two wide" row the
  // first and last pairs are equal and the six between them fall, which is 01111110 or 0x7E.
  const std::array cases = {
      Case{"uniform", grey_picture(900, 300, [](auto, auto) { return 77; }), 0},
      Case{"bright left", grey_picture(900, 300, bright_left), ~std::uint64_t{0}},
      Case{"bright right", grey_picture(900, 300, bright_right), 0},
      // 9 × 8 is used as it is: only the top row falls from left to right.
      Case{"top row", grey_picture(9, 8, [](auto x, auto y) { return y == 0 ? 90 - x : 50; }),
           0xFF00'0000'0000'0000},
      // Only the last pair of the bottom row: bit 0.
      Case{"last pair",
           grey_picture(9, 8, [](auto x, auto y) { return x == 8 && y == 7 ? 0 : 50; }), 1},
      // Two columns 255, 0 enlarged to 9: 255 255 241 184 127 71 14 0 0 per row.
      Case{"two wide", grey_picture(2, 8, [](auto x, auto) { return x == 0 ? 255 : 0; }),
           0x7E7E'7E7E'7E7E'7E7E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(difference_hash(c.picture), c.hash);
  }
}

TEST(MeasurePicture, WidePicturesAreMeasuredAt640) {
  const Picture still = textured(1280, 720);
  const Picture analysed = analysis_picture(still);
  EXPECT_EQ(analysed.width(), 640u);
  EXPECT_EQ(analysed.height(), 360u);
  EXPECT_EQ(analysed.format(), PixelFormat::grey);

  // Conversion to grey comes before resizing. Each step rounds, so the other order could give
  // slightly different bytes and measures.
  const Picture downscaled =
      resize_picture(convert_picture(still, PixelFormat::grey), 640, 360, ResizeFilter::triangle);
  const FrameMeasures measures = measure_picture(still);
  // Also shows that a grey picture already 640 wide passes through without a second change.
  EXPECT_EQ(measures, measure_picture(downscaled));
  EXPECT_GT(measures.sharpness, 12.0);
  // Narrow pictures are not resized.
  const Picture narrow = textured(640, 200);
  EXPECT_EQ(analysis_picture(narrow), convert_picture(narrow, PixelFormat::grey));
}

TEST(AnalyseFrame, MeasuresJpegAndPngFilesAsDecoded) {
  TempDir dir;
  const Picture still = textured(800, 450);
  const std::string jpeg = encode_jpeg(still, 90).value();
  testing::write_file(dir / "f00000500.jpg", jpeg);
  testing::write_file(dir / "still.png", encode_png(still).value());

  const auto from_jpeg = analyse_frame(dir / "f00000500.jpg");
  ASSERT_TRUE(from_jpeg.has_value()) << from_jpeg.error();
  // Compared with the decoded JPEG and not with `still`, because the coding itself has changed the
  // pixels.
  EXPECT_EQ(*from_jpeg, measure_picture(decode_picture(jpeg).value()));
  // Lossy coding moves the measures only a little.
  EXPECT_LE(std::popcount(from_jpeg->dhash ^ measure_picture(still).dhash), 6);

  const auto from_png = analyse_frame(dir / "still.png");
  ASSERT_TRUE(from_png.has_value()) << from_png.error();
  EXPECT_EQ(*from_png, measure_picture(still));

  testing::write_file(dir / "broken.jpg", "not a picture");
  // The .jpg name selects the JPEG decoder, which then reports the failure; nothing falls back to
  // looking at the content.
  EXPECT_TRUE(
      analyse_frame(dir / "broken.jpg").error().starts_with("cannot decode JPEG picture: "));
  EXPECT_EQ(analyse_frame(dir / "gone.jpg").error(),
            "no file \"" + (dir / "gone.jpg").string() + "\"");
}

TEST(HashText, SixteenHexDigits) {
  EXPECT_EQ(dhash_hex(0), "0000000000000000");
  // Short values are padded on the left, here with thirteen zeros, so every hash has the same
  // length.
  EXPECT_EQ(dhash_hex(0xabc), "0000000000000abc");
  EXPECT_EQ(dhash_hex(~std::uint64_t{0}), "ffffffffffffffff");
}

}  // namespace measures_test
}  // namespace quillory::media
