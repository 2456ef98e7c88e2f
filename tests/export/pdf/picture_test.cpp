// Pictures fitted into the column, with their captions, on recording pages.
#include "export/pdf/picture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/pdf/recording_layout.hpp"
#include "media/image.hpp"
#include "support/cmyk_jpeg.hpp"

namespace quillory::exports::pdf {
namespace {

using testing::DrawnImage;
using testing::DrawnText;
using testing::RecordingLayout;

// Runs place_pdf_image against a RecordingLayout and reads back what it left there: the JPEGs
// handed to the document, the image and caption operations on the pages, and the cursor. The tests
// cover fitting and page breaks, the colour kind given to each sort of picture, and input that
// cannot be used. Embedded JPEGs are looked up by the order of the calls, so a new call placed
// between others shifts the indexes. This helper makes a flat grey JPEG for cases where only the
// pixel size or the colour kind matters.
std::string grey_jpeg(std::uint32_t w, std::uint32_t h) {
  media::Picture picture(w, h, media::PixelFormat::grey);
  for (auto& byte : picture.pixels()) byte = 128;
  return media::encode_jpeg(picture, 80).value();
}

TEST(PlacePdfImage, FitsCentresAndMovesTheCursor) {
  struct Case {
    // Lengths are in mm, and cursor, top and cursor_after count down from the top edge. The
    // expected sizes keep the aspect ratio within 170 x 105: 1280 x 720 fills the width and is 170
    // * 720 / 1280 = 95.625 high, while 720 x 1280 stops at 105 high and is 59.0625 wide. Centring
    // then gives x = 20 + (170 - 59.0625) / 2 = 75.46875.
    std::uint32_t pixels_w, pixels_h;
    std::string caption;
    float cursor;
    std::size_t page;  // where the picture lands
    double w, h, x, top, dpi, cursor_after;
  };
  // The gap above the caption, one line of it, and the space after. Without a caption the line
  // drops out and 2.5 + 4.0 = 6.5 remains.
  const double one_caption_line = 2.5 + 4.2 + 4.0;
  for (const Case& c : std::to_array<Case>({
           {1280, 720, "A caption", 22, 0, 170, 95.625, 20, 22, 191.247,
            22 + 95.625 + one_caption_line},
           {1000, 1000, "", 22, 0, 105, 105, 52.5, 22, 241.905, 22 + 105 + 6.5},
           {1536, 1024, "", 22, 0, 157.5, 105, 26.25, 22, 247.710, 22 + 105 + 6.5},
           {720, 1280, "", 22, 0, 59.0625, 105, 75.46875, 22, 309.638, 22 + 105 + 6.5},
           {1280, 720, "A caption", 180, 1, 170, 95.625, 20, 22, 191.247,
            22 + 95.625 + one_caption_line},
           {1280, 720, "A caption", 163.375f, 0, 170, 95.625, 20, 163.375, 191.247,
            163.375 + 95.625 + one_caption_line},  // exactly 273: still fits
       })) {
    SCOPED_TRACE(fmt::format("{} x {} at {}", c.pixels_w, c.pixels_h, c.cursor));
    RecordingLayout r;
    r.layout.y = c.cursor;
    std::string jpeg = grey_jpeg(c.pixels_w, c.pixels_h);
    place_pdf_image(r.layout, jpeg, c.caption);

    ASSERT_EQ(r.doc.pages.size(), c.page + 1);
    ASSERT_EQ(r.doc.jpegs.size(), 1u);
    EXPECT_EQ(r.doc.jpegs[0].bytes, jpeg);  // embedded unchanged
    EXPECT_EQ(r.doc.jpegs[0].width_px, c.pixels_w);
    EXPECT_EQ(r.doc.jpegs[0].height_px, c.pixels_h);
    std::vector<DrawnImage> images = r.doc.pages[c.page].of<DrawnImage>();
    ASSERT_EQ(images.size(), 1u);
    const DrawnImage& drawn = images[0];
    EXPECT_NEAR(drawn.dpi, c.dpi, 0.001);
    // The drawing carries no size, only a density, so the width is worked back from it: 1280 /
    // 191.247 * 25.4 is 170 mm.
    EXPECT_NEAR(c.pixels_w / drawn.dpi * 25.4, c.w, 1e-3);
    EXPECT_NEAR(c.pixels_h / drawn.dpi * 25.4, c.h, 1e-3);
    EXPECT_NEAR(drawn.x_mm, c.x, 1e-4);
    // y_mm is the picture's lower edge measured from the bottom of the page; taking it and the
    // height from the page height gives the top edge.
    EXPECT_NEAR(kPageHeightMm - drawn.y_mm - c.h, c.top, 1e-3);
    EXPECT_NEAR(r.layout.y, c.cursor_after, 1e-3);

    std::vector<DrawnText> captions = r.all<DrawnText>();
    ASSERT_EQ(captions.size(), c.caption.empty() ? 0u : 1u);
    if (c.caption.empty()) continue;
    EXPECT_EQ(captions[0].text, c.caption);
    EXPECT_EQ(captions[0].font, testing::kItalicFont);
    EXPECT_EQ(captions[0].size_pt, 8.5);
    EXPECT_EQ(captions[0].x_mm, 20);  // left-aligned under the column
    // The baseline sits 0.74 of the 4.2 mm line below the gap. For the first row that is 22 +
    // 95.625 + 2.5 + 3.108 = 123.233 mm from the top.
    EXPECT_NEAR(kPageHeightMm - captions[0].y_mm, c.top + c.h + 2.5 + 0.74 * 4.2, 1e-3);
  }
}

TEST(PlacePdfImage, ColourFollowsTheJpegAndPngBecomesJpegOverWhite) {
  RecordingLayout r;
  place_pdf_image(r.layout, grey_jpeg(16, 8), "");
  media::Picture colour(16, 8, media::PixelFormat::rgb);
  const std::string rgb_jpeg = media::encode_jpeg(colour, 90).value();
  place_pdf_image(r.layout, rgb_jpeg, "");
  place_pdf_image(r.layout, quillory::testing::cmyk_jpeg(16, 8, {0, 255, 255, 255}), "");

  // Left half opaque red, right half fully transparent.
  media::Picture rgba(16, 8, media::PixelFormat::rgba);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      // Only red and alpha are written; the other bytes, and the whole right half, keep the values
      // a new Picture starts with.
      auto px = rgba.row(y).subspan(4 * x, 4);
      px[0] = 255;
      px[3] = 255;
    }
  place_pdf_image(r.layout, media::encode_png(rgba).value(), "");

  ASSERT_EQ(r.doc.jpegs.size(), 4u);
  EXPECT_EQ(r.doc.jpegs[0].color, JpegColor::gray);
  EXPECT_EQ(r.doc.jpegs[1].color, JpegColor::rgb);
  EXPECT_EQ(r.doc.jpegs[1].bytes, rgb_jpeg);
  EXPECT_EQ(r.doc.jpegs[2].color, JpegColor::inverted_cmyk);
  const auto& png = r.doc.jpegs[3];
  EXPECT_EQ(png.color, JpegColor::rgb);
  EXPECT_EQ(media::sniff_picture_kind(png.bytes), media::PictureKind::jpeg);
  media::Picture back = media::decode_picture(png.bytes).value();
  ASSERT_EQ(back.width(), 16u);
  ASSERT_EQ(png.width_px, 16u);
  // Pixels 2 and 13 of a middle row, three bytes each, lie well inside their halves. JPEG is lossy
  // and can blur the edge at 8, so the limits are loose as well.
  auto left = back.row(4).subspan(3 * 2, 3);
  auto right = back.row(4).subspan(3 * 13, 3);
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[1], 60);
  for (int c = 0; c < 3; ++c) EXPECT_GT(right[c], 240) << c;
}

TEST(PlacePdfImage, UnusablePicturesLeaveNoTrace) {
  std::string png = media::encode_png(media::Picture(4, 4, media::PixelFormat::rgb)).value();
  std::string zero_size = png;
  // An 8-byte signature, a 4-byte length and the 4-byte chunk type come first, so width is bytes
  // 16 to 19 and height 20 to 23.
  for (std::size_t i = 16; i < 24; ++i) zero_size[i] = '\0';  // IHDR width and height
  // Signature and IHDR take 33 bytes, so 40 keeps a readable size but cuts off the pixel data.
  std::string broken_png = png.substr(0, 40);
  for (const std::string& bytes : {std::string("just some text"), zero_size, broken_png,
                                   std::string("\xFF\xD8\xFF\xE0junk"), std::string()}) {
    SCOPED_TRACE(bytes.size());
    RecordingLayout r;
    r.layout.y = 100;
    place_pdf_image(r.layout, bytes, "A caption");
    EXPECT_TRUE(r.doc.jpegs.empty());
    EXPECT_EQ(r.doc.pages.size(), 1u);
    // No operations at all means that the caption is dropped along with its picture.
    EXPECT_TRUE(r.doc.pages[0].ops.empty());
    EXPECT_EQ(r.layout.y, 100);
  }
}

}  // namespace
}  // namespace quillory::exports::pdf
