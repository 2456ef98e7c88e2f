/*
 * Tests for pictures in memory and in files: construction, resizing, format conversion, cropping,
 * and the JPEG and PNG codecs. Small helpers build inputs whose bytes follow from their arguments
 * alone, so expected values can be worked by hand or recorded. Resize results are compared byte
 * for byte, while JPEG results, being lossy, are compared by mean difference. Several codec tests
 * encode a picture first and then cut or patch its bytes at fixed header offsets to reach the
 * error paths. Failures are checked through the text of error(), so rewording a message breaks
 * them.
 */
#include "media/image.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/cmyk_jpeg.hpp"
#include "support/temp_dir.hpp"

namespace quillory::media {
namespace image_test {

using testing::TempDir;

// Unwraps the result of from_pixels, so `pixels` must hold exactly w × h × channels bytes.
Picture make(std::uint32_t w, std::uint32_t h, PixelFormat format,
             std::vector<std::uint8_t> pixels) {
  return Picture::from_pixels(w, h, format, std::move(pixels)).value();
}

// The length of `pixel` picks the format: 1 is grey, 3 is rgb and anything else is taken as rgba.
// It must not be empty, because the fill takes the index modulo its size.
Picture filled(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixel) {
  const auto format = pixel.size() == 1   ? PixelFormat::grey
                      : pixel.size() == 3 ? PixelFormat::rgb
                                          : PixelFormat::rgba;
  Picture p(w, h, format);
  // Works on the flat byte array, which holds the pixels without gaps, so byte i belongs to
  // channel i % pixel.size().
  for (std::size_t i = 0; i < p.pixels().size(); ++i) p.pixels()[i] = pixel[i % pixel.size()];
  return p;
}

// A deterministic picture with smooth areas and edges, like a video still.
Picture scene(std::uint32_t w, std::uint32_t h) {
  Picture p(w, h, PixelFormat::rgb);
  for (std::uint32_t y = 0; y < h; ++y) {
    auto row = p.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      // Boxes are 37 × 23 pixels and every third one along a row or column is marked. Their green
      // of 220 stands above the ramp next to them, which stays below 200, so the box borders are
      // hard edges.
      const bool box = (x / 37 + y / 23) % 3 == 0;
      // Multiplying before dividing keeps the ramp in whole numbers: at w = 40 the last column
      // gives 39 * 255 / 40 = 248. The other order would give 0 everywhere, as x / w is 0.
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / w);
      row[3 * x + 1] = static_cast<std::uint8_t>(box ? 220 : y * 200 / h);
      row[3 * x + 2] = static_cast<std::uint8_t>((x + y) % 64 * 4);
    }
  }
  return p;
}

// Drops the size and format, so a test that needs those has to check them separately.
std::vector<std::uint8_t> bytes_of(const Picture& p) {
  return {p.pixels().begin(), p.pixels().end()};
}

// Both pictures need the same size and format, since the index runs over a alone. The bytes are
// promoted to int before the subtraction, so a negative difference reaches std::abs intact. An
// empty picture would divide zero by zero.
double mean_abs_difference(const Picture& a, const Picture& b) {
  double total = 0;
  for (std::size_t i = 0; i < a.pixels().size(); ++i)
    total += std::abs(a.pixels()[i] - b.pixels()[i]);
  return total / static_cast<double>(a.pixels().size());
}

TEST(Picture, FromPixelsChecksTheSize) {
  // 2 × 2 pixels of 3 bytes need 12, and the vector is one short.
  EXPECT_EQ(Picture::from_pixels(2, 2, PixelFormat::rgb, std::vector<std::uint8_t>(11)).error(),
            "pixel data has 11 bytes, expected 12 for 2 × 2 RGB");
  const Picture p = make(2, 1, PixelFormat::rgba, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(p.channels(), 4u);
  // Byte 5 is the second channel of the second pixel, 4 * 1 + 1.
  EXPECT_EQ(p.row(0)[5], 6);
}

TEST(ResizeTriangle, MatchesHandWorkedCases) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
  };
  // Taking "halve": the first output centre is 1.0 in source pixels, giving (10 × 0.75 + 20 × 0.75
  // + 30 × 0.25) / 1.75 = 17.1, so 17. The second is 57.5 / 1.75 = 32.9, so 33. In "to one", (0 ×
  // 2/3 + 30 + 90 × 2/3) / (7/3) = 38.6 becomes 39.
  const std::array cases = {
      // r = 2, q = 2: weights 0.75, 0.75, 0.25 (and mirrored) over 1.75.
      Case{"halve", {10, 20, 30, 40}, {17, 33}},
      // r = 0.5, q = 1: centres 0.25, 0.75, 1.25, 1.75.
      Case{"double", {0, 100}, {0, 25, 75, 100}},
      // r = 3, q = 3: weights 2/3, 1, 2/3 around the middle pixel.
      Case{"to one", {0, 30, 90}, {39}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lengths come from the vectors, so a new case needs only its input and output.
    const auto s = static_cast<std::uint32_t>(c.in.size());
    const auto t = static_cast<std::uint32_t>(c.out.size());
    // Along the width and, as a column, along the height.
    const Picture wide =
        resize_picture(make(s, 1, PixelFormat::grey, c.in), t, 1, ResizeFilter::triangle);
    const Picture tall =
        resize_picture(make(1, s, PixelFormat::grey, c.in), 1, t, ResizeFilter::triangle);
    EXPECT_EQ(bytes_of(wide), c.out);
    EXPECT_EQ(bytes_of(tall), c.out);
  }
}

TEST(ResizeCatmullRom, MatchesHandWorkAndClampsOvershoot) {
  // Centre 0.25: weights 0.8671875 and -0.0703125 over 0.796875, so -22.5
  // becomes 0; at 1.75 the mirror image, 277.5, becomes 255.
  const Picture out =
      resize_picture(make(2, 1, PixelFormat::grey, {0, 255}), 4, 1, ResizeFilter::catmull_rom);
  // The inner values follow the same way: at centre 0.75 the weights are 0.8671875 and 0.2265625
  // over 1.09375, so 255 × 0.2265625 / 1.09375 = 52.8 becomes 53. The mirror image, 202.2, becomes
  // 202.
  EXPECT_EQ(bytes_of(out), (std::vector<std::uint8_t>{0, 53, 202, 255}));
}

// Holds only if the weights of each output pixel are divided by their sum, also at the borders,
// where part of the filter falls outside the picture.
TEST(Resize, EveryFilterKeepsAConstantPictureConstant) {
  const std::array filters = {ResizeFilter::nearest, ResizeFilter::triangle,
                              ResizeFilter::catmull_rom, ResizeFilter::lanczos3};
  // Against the 37 × 23 source these sizes shrink one axis while enlarging the other, in both
  // combinations, then collapse everything to one pixel, then keep the width and add a single row.
  const std::array<std::array<std::uint32_t, 2>, 4> sizes = {
      {{10, 50}, {100, 9}, {1, 1}, {37, 24}}};
  // Four different values reveal channels that get mixed up. The alpha of 128 must leave the
  // colours alone, so resizing treats it as one more channel.
  const Picture source = filled(37, 23, {200, 7, 255, 128});
  for (const auto filter : filters) {
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(filter) << " " << w << "x" << h);
      EXPECT_EQ(resize_picture(source, w, h, filter), filled(w, h, {200, 7, 255, 128}));
    }
  }
}

TEST(Resize, NearestEnlargesIntoBlocks) {
  const Picture small =
      make(3, 2, PixelFormat::rgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  const Picture big = resize_picture(small, 30, 20, ResizeFilter::nearest);
  // These must stop the test on failure, because the loops below index rows and columns by the
  // expected size.
  ASSERT_EQ(big.width(), 30u);
  ASSERT_EQ(big.height(), 20u);
  for (std::uint32_t y = 0; y < 20; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        // Both axes grow tenfold, so output (x, y) comes from source (x / 10, y / 10): columns 0
        // to 9 all show source column 0.
        ASSERT_EQ(big.row(y)[3 * x + c], small.row(y / 10)[3 * (x / 10) + c]) << x << "," << y;
      }
    }
  }
}

TEST(Resize, SameSizeAndEdgeSizes) {
  const Picture p = scene(40, 30);
  // With equal sizes even lanczos3 has to return the source bytes untouched.
  EXPECT_EQ(resize_picture(p, 40, 30, ResizeFilter::lanczos3), p);
  // One axis unchanged: the rows are the same as resizing only the columns.
  const Picture narrower = resize_picture(p, 17, 30, ResizeFilter::triangle);
  // Byte 5 is the blue of output column 1. Cropping row 12 first and resizing it alone must give
  // the same value, which fails if neighbouring rows leak in when the height stays the same.
  EXPECT_EQ(
      narrower.row(12)[5],
      resize_picture(crop_picture(p, {0, 12, 40, 1}), 17, 1, ResizeFilter::triangle).row(0)[5]);
  // A target without pixels gives an empty picture rather than a failure, and an empty source
  // gives the same as a freshly constructed picture of the requested size.
  EXPECT_TRUE(resize_picture(p, 0, 5, ResizeFilter::triangle).empty());
  EXPECT_EQ(resize_picture(Picture(0, 0, PixelFormat::grey), 2, 2, ResizeFilter::triangle),
            Picture(2, 2, PixelFormat::grey));
}

// Noise, so that every rounding step of the resampler shows in the result.
Picture noise(std::uint32_t w, std::uint32_t h, PixelFormat format) {
  Picture p(w, h, format);
  // The digests in GivesTheRecordedBytes depend on this seed, on the constants below and on the
  // byte order of the walk. Changing one of them invalidates every recorded value.
  std::uint32_t state = 12345;
  for (auto& b : p.pixels()) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after very short periods;
    // the lowest one merely alternates.
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return p;
}

// FNV-1a of the pixels.
std::uint64_t digest(const Picture& p) {
  // The multiplication is meant to wrap modulo 2^64. Width, height and format do not enter the
  // hash, so it shows that some byte differs but not which one or why.
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint8_t b : p.pixels()) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Exact results recorded from the plain loops the resampler started as: a
// faster resampler must give the same bytes, in every format and filter, in
// both directions, and for the frame sizes the pipeline uses.
TEST(Resize, GivesTheRecordedBytes) {
  struct Case {
    std::uint32_t from_w, from_h, to_w, to_h;
    PixelFormat format;
    ResizeFilter filter;
    std::uint64_t digest;
  };
  using enum ResizeFilter;
  // The list mixes shrinking, enlarging and both at once (301 × 203 to 299 × 211), and the last
  // two rows change one axis only. A digest belongs to its whole row, so editing a size, format or
  // filter needs a newly recorded value.
  const auto cases = std::to_array<Case>({
      {1280, 720, 1000, 563, PixelFormat::rgb, triangle, 9787255753211523922ull},
      {1280, 720, 896, 504, PixelFormat::rgb, triangle, 17125325352228637827ull},
      {1280, 720, 640, 360, PixelFormat::grey, triangle, 10439572078972550964ull},
      {640, 360, 9, 8, PixelFormat::grey, triangle, 6114336710563041719ull},
      {301, 203, 299, 211, PixelFormat::rgba, triangle, 3666769505198090221ull},
      {37, 23, 100, 61, PixelFormat::rgb, catmull_rom, 3097652903725850334ull},
      {500, 300, 123, 77, PixelFormat::rgba, catmull_rom, 7133614078633739959ull},
      {64, 48, 201, 99, PixelFormat::grey, lanczos3, 4762715682828758670ull},
      {333, 222, 100, 100, PixelFormat::rgba, lanczos3, 10332197619241926411ull},
      {40, 30, 7, 5, PixelFormat::rgb, nearest, 10202196269282701618ull},
      {7, 5, 400, 30, PixelFormat::rgba, nearest, 16897639328047861737ull},
      {120, 80, 120, 31, PixelFormat::rgb, triangle, 12979359039421182257ull},
      {120, 80, 47, 80, PixelFormat::grey, lanczos3, 876687913101199542ull},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from_w << "x" << c.from_h << " to " << c.to_w << "x"
                                      << c.to_h << ", filter " << static_cast<int>(c.filter));
    const Picture out =
        resize_picture(noise(c.from_w, c.from_h, c.format), c.to_w, c.to_h, c.filter);
    EXPECT_EQ(digest(out), c.digest);
  }
}

TEST(HeightForWidth, RoundsHalvesUpAndNeverGivesZero) {
  struct Case {
    std::uint32_t w, h, new_w, expected;
  };
  // The exact height is h × new_w / w. For 1000 × 3 at 640 that is 1.92, giving 2; for 1920 × 1081
  // at 896 it is 504.47, giving 504. A height of 0 still ends as 1.
  for (const auto c : std::to_array<Case>({{1280, 720, 640, 360},
                                           {1000, 3, 640, 2},
                                           {4, 3, 2, 2},  // 1.5
                                           {4, 1, 2, 1},  // 0.5
                                           {1000, 1, 640, 1},
                                           {5, 0, 3, 1},
                                           {1920, 1081, 896, 504}})) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " to " << c.new_w);
    EXPECT_EQ(height_for_width(c.w, c.h, c.new_w), c.expected);
  }
}

TEST(ConvertPicture, GreyUsesLumaWeightsRoundedExactly) {
  struct Case {
    std::array<std::uint8_t, 3> rgb;
    std::uint8_t grey;
  };
  // The weights are 0.2126, 0.7152 and 0.0722: pure green gives 255 × 0.7152 = 182.4, so 182. In
  // the last case 14 × 0.7152 + 76 × 0.0722 is 10.0128 + 5.4872 = 15.5, which has to round up.
  for (const auto c : std::to_array<Case>({{{255, 0, 0}, 54},
                                           {{0, 255, 0}, 182},
                                           {{0, 0, 255}, 18},
                                           {{255, 255, 255}, 255},
                                           {{0, 0, 0}, 0},
                                           // exactly 15.5, which doubles see as 15.4999…
                                           {{0, 14, 76}, 16}})) {
    // The unary plus turns each byte into an int; without it the stream would print characters.
    SCOPED_TRACE(::testing::Message() << +c.rgb[0] << "," << +c.rgb[1] << "," << +c.rgb[2]);
    const Picture rgb = make(1, 1, PixelFormat::rgb, {c.rgb[0], c.rgb[1], c.rgb[2]});
    // The alpha of 9 must not influence the grey value, so the same expectation serves both
    // formats.
    const Picture rgba = make(1, 1, PixelFormat::rgba, {c.rgb[0], c.rgb[1], c.rgb[2], 9});
    EXPECT_EQ(convert_picture(rgb, PixelFormat::grey).pixels()[0], c.grey);
    EXPECT_EQ(convert_picture(rgba, PixelFormat::grey).pixels()[0], c.grey);
  }
}

TEST(ConvertPicture, ChannelsAddedAndDropped) {
  const Picture grey = make(2, 1, PixelFormat::grey, {7, 200});
  const Picture rgba = make(1, 1, PixelFormat::rgba, {1, 2, 3, 4});
  EXPECT_EQ(bytes_of(convert_picture(grey, PixelFormat::rgb)),
            (std::vector<std::uint8_t>{7, 7, 7, 200, 200, 200}));
  EXPECT_EQ(bytes_of(convert_picture(grey, PixelFormat::rgba)),
            (std::vector<std::uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
  EXPECT_EQ(bytes_of(convert_picture(rgba, PixelFormat::rgb)),
            (std::vector<std::uint8_t>{1, 2, 3}));
  // Dropping alpha loses it for good: the original 4 comes back as the opaque 255.
  EXPECT_EQ(bytes_of(convert_picture(convert_picture(rgba, PixelFormat::rgb), PixelFormat::rgba)),
            (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

TEST(CropPicture, KeepsOnlyThePartInside) {
  const Picture p = make(3, 2, PixelFormat::grey, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(crop_picture(p, {1, 0, 2, 2}), make(2, 2, PixelFormat::grey, {2, 3, 5, 6}));
  // The rectangle reaches far past the edge and is cut to the one pixel it shares with the
  // picture, column 2 of row 1. One that starts beyond the width shares none, which gives an empty
  // picture and no error.
  EXPECT_EQ(crop_picture(p, {2, 1, 10, 10}), make(1, 1, PixelFormat::grey, {6}));
  EXPECT_TRUE(crop_picture(p, {5, 0, 2, 2}).empty());
}

TEST(PictureKind, FromContentAndName) {
  // A hex escape runs on over every following hex digit, so the text after it has to start with
  // another letter, such as the r here.
  EXPECT_EQ(sniff_picture_kind("\xFF\xD8\xFF\xE0rest"), PictureKind::jpeg);
  EXPECT_EQ(sniff_picture_kind("\x89PNG\r\n\x1A\nrest"), PictureKind::png);
  EXPECT_EQ(sniff_picture_kind("GIF89a"), std::nullopt);
  EXPECT_EQ(sniff_picture_kind(""), std::nullopt);
  // The extension counts without regard to case, and a name without one gives nullopt.
  EXPECT_EQ(picture_kind_from_name("frames/f00000500.jpg"), PictureKind::jpeg);
  EXPECT_EQ(picture_kind_from_name("A.JPEG"), PictureKind::jpeg);
  EXPECT_EQ(picture_kind_from_name("logo.Png"), PictureKind::png);
  EXPECT_EQ(picture_kind_from_name("picture"), std::nullopt);
}

TEST(PictureHeader, KindSizeAndComponentsWithoutDecoding) {
  struct Case {
    std::string name;
    std::string bytes;
    PictureHeader header;
  };
  const std::string rgb_png = encode_png(scene(40, 30)).value();
  std::string grey_alpha_png = rgb_png;
  // Offset 25 is 8 bytes of signature, 4 of length, 4 of type, 4 each of width and height, and 1
  // of bit depth. Type 4 means grey with alpha, hence 2 components. The chunk's CRC is left as it
  // was, so this case needs a header reader that does not verify it.
  grey_alpha_png[25] = 4;  // the IHDR colour type; the pixels are never looked at
  // The 33 bytes of the last case are the signature and the complete IHDR chunk: 8 + 4 + 4 + 13 +
  // 4. The 1280 × 720 JPEG has sizes above 255, so both bytes of each field count.
  const std::vector<Case> cases = {
      {"grey JPEG",
       encode_jpeg(convert_picture(scene(33, 21), PixelFormat::grey), 90).value(),
       {PictureKind::jpeg, 33, 21, 1, false}},
      {"colour JPEG",
       encode_jpeg(scene(1280, 720), 90).value(),
       {PictureKind::jpeg, 1280, 720, 3, false}},
      {"CMYK JPEG",
       testing::cmyk_jpeg(16, 8, {0, 255, 255, 255}),
       {PictureKind::jpeg, 16, 8, 4, true}},
      {"RGBA PNG",
       encode_png(convert_picture(scene(7, 5), PixelFormat::rgba)).value(),
       {PictureKind::png, 7, 5, 4, false}},
      {"grey and alpha PNG", grey_alpha_png, {PictureKind::png, 40, 30, 2, false}},
      {"PNG header alone", rgb_png.substr(0, 33), {PictureKind::png, 40, 30, 3, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = read_picture_header(c.bytes);
    ASSERT_TRUE(header.has_value()) << header.error();
    EXPECT_EQ(header->kind, c.header.kind);
    EXPECT_EQ(header->width, c.header.width);
    EXPECT_EQ(header->height, c.header.height);
    EXPECT_EQ(header->components, c.header.components);
    EXPECT_EQ(header->adobe_marker, c.header.adobe_marker);
  }
  EXPECT_EQ(read_picture_header("plain text").error(), "not a JPEG or PNG picture");
  EXPECT_EQ(read_picture_header("\xFF\xD8\xFF\xE0junk").error(),
            "cannot read JPEG header: it holds no frame header");
  // The explicit length is needed because the literal contains a zero byte, which would otherwise
  // end the view after four bytes. The frame segment announces 0x11 = 17 bytes but only 7 follow
  // its marker.
  EXPECT_TRUE(read_picture_header(std::string_view("\xFF\xD8\xFF\xC0\x00\x11\x08junk", 11))
                  .error()
                  .starts_with("cannot read JPEG header: "));
  // 30 bytes include all IHDR fields but stop inside the CRC, and that is already refused.
  EXPECT_EQ(read_picture_header(rgb_png.substr(0, 30)).error(), "cannot read PNG header");
}

TEST(Codecs, PngRoundTripIsExactInEveryFormat) {
  const Picture rgb = scene(31, 17);
  for (const auto format : {PixelFormat::grey, PixelFormat::rgb, PixelFormat::rgba}) {
    SCOPED_TRACE(static_cast<int>(format));
    Picture p = convert_picture(rgb, format);
    // Pixel 0 has a green of 220, which must survive under an alpha of 0. A codec that multiplied
    // colour by alpha would lose it.
    if (format == PixelFormat::rgba) p.pixels()[3] = 0;  // one transparent pixel
    const auto png = encode_png(p);
    ASSERT_TRUE(png.has_value()) << png.error();
    EXPECT_EQ(sniff_picture_kind(*png), PictureKind::png);
    const auto back = decode_picture(*png);
    ASSERT_TRUE(back.has_value()) << back.error();
    // Grey PNGs come back as RGB; colour ones exactly as written.
    EXPECT_EQ(*back, format == PixelFormat::grey ? convert_picture(p, PixelFormat::rgb) : p);
  }
}

TEST(Codecs, JpegRoundTripIsCloseAndAlwaysRgb) {
  const Picture rgb = scene(64, 48);
  for (const auto format : {PixelFormat::grey, PixelFormat::rgb, PixelFormat::rgba}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Picture p = convert_picture(rgb, format);
    const auto jpeg = encode_jpeg(p, 95);
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error();
    EXPECT_EQ(sniff_picture_kind(*jpeg), PictureKind::jpeg);
    const auto back = decode_picture(*jpeg);
    ASSERT_TRUE(back.has_value()) << back.error();
    // The three checks on format and size have to pass before mean_abs_difference may index both
    // pictures with one counter.
    ASSERT_EQ(back->format(), PixelFormat::rgb);
    ASSERT_EQ(back->width(), 64u);
    ASSERT_EQ(back->height(), 48u);
    EXPECT_LT(mean_abs_difference(*back, convert_picture(p, PixelFormat::rgb)), 6.0);
  }
  // A lower quality gives a smaller file.
  EXPECT_LT(encode_jpeg(rgb, 30)->size(), encode_jpeg(rgb, 95)->size());
}

TEST(Codecs, TruncatedJpegStillDecodes) {
  const std::string jpeg = encode_jpeg(scene(64, 48), 90).value();
  // The cut removes the second half of the file but leaves the headers whole. Only success and the
  // width are checked, since the content of the lost part is not fixed.
  const auto back = decode_picture(std::string_view(jpeg).substr(0, jpeg.size() / 2));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->width(), 64u);
}

TEST(Codecs, FailuresAreSentences) {
  const std::string png = encode_png(scene(8, 8)).value();
  EXPECT_EQ(decode_picture("hello").error(), "not a JPEG or PNG picture");
  // Three bytes are enough to be recognised as JPEG, so this error comes from the decoder and not
  // from the kind check as with "hello".
  EXPECT_TRUE(
      decode_picture("\xFF\xD8\xFFjunk").error().starts_with("cannot decode JPEG picture: "));
  // 20 bytes end right after the width inside IHDR.
  EXPECT_TRUE(decode_picture(png.substr(0, 20)).error().starts_with("cannot decode PNG picture: "));
  // An explicit kind overrides what the content says.
  EXPECT_TRUE(decode_picture(png, PictureKind::jpeg).error().starts_with("cannot decode JPEG"));
  EXPECT_EQ(encode_jpeg(scene(8, 8), 0).error(), "JPEG quality must be 1 to 100, not 0");
  EXPECT_EQ(encode_jpeg(scene(8, 8), 101).error(), "JPEG quality must be 1 to 100, not 101");
  EXPECT_EQ(encode_jpeg(Picture(), 90).error(), "cannot encode an empty picture");
  // A width of 0 is enough to count as empty, even with a height of 3.
  EXPECT_EQ(encode_png(Picture(0, 3, PixelFormat::rgb)).error(), "cannot encode an empty picture");
}

// The CRC-32 that PNG stores after each chunk, worked out bit by bit without a table.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The loop variable must be unsigned: where char is signed, a byte such as 0x89 would be
  // extended with ones and spoil the upper bits of crc.
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the lowest bit is set and zero otherwise, so the polynomial
    // is applied only when a 1 is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites two bytes in place, high byte first, so later offsets stay valid. 10000 is 0x2710 and
// is stored as 27 10. Bits above the lowest 16 are lost.
void put_u16_be(std::string& bytes, std::size_t at, std::uint32_t v) {
  bytes[at] = static_cast<char>(v >> 8);
  bytes[at + 1] = static_cast<char>(v);
}
void put_u32_be(std::string& bytes, std::size_t at, std::uint32_t v) {
  put_u16_be(bytes, at, v >> 16);
  put_u16_be(bytes, at + 2, v & 0xFFFF);
}

// A small real picture whose header then claims w × h pixels.
std::string jpeg_claiming(std::uint16_t w, std::uint16_t h) {
  std::string jpeg = encode_jpeg(scene(16, 16), 90).value();
  // FF C0 starts a baseline frame header: 2 bytes of marker, 2 of length and 1 of precision, then
  // the height at +5 and the width at +7. The offsets only make sense if the encoder writes that
  // marker.
  const std::size_t sof = jpeg.find("\xFF\xC0");
  put_u16_be(jpeg, sof + 5, h);
  put_u16_be(jpeg, sof + 7, w);
  return jpeg;
}
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = encode_png(scene(16, 16)).value();
  put_u32_be(png, 16, w);  // IHDR data starts after the signature, length and type
  put_u32_be(png, 20, h);
  // Must come after both patches, because the CRC covers them: 17 bytes from offset 12, the 4 of
  // the type and the 13 of the data. With a stale CRC the decoder could reject the file for that
  // instead of its size.
  put_u32_be(png, 29, crc32_of(std::string_view(png).substr(12, 17)));
  return png;
}

TEST(Codecs, AHeaderClaimingTooManyPixelsIsRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // 10,000 × 10,000 is 100 million pixels. The thin case, at 65 million, lies just over the limit,
  // so it is the product that counts and not either side alone.
  for (const auto& c : std::vector<Case>{
           {"jpeg", jpeg_claiming(10'000, 10'000),
            "the picture is too large to read: 10000 × 10000 pixels, at most 64 million"},
           {"png", png_claiming(10'000, 10'000),
            "the picture is too large to read: 10000 × 10000 pixels, at most 64 million"},
           {"png, long and thin", png_claiming(65'000, 1'000),
            "the picture is too large to read: 65000 × 1000 pixels, at most 64 million"},
       }) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_picture(c.bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
  }
  // The patched headers themselves read: the same files with a small claim decode.
  EXPECT_EQ(decode_picture(png_claiming(16, 16)).value().width(), 16u);
  EXPECT_EQ(decode_picture(jpeg_claiming(16, 16)).value().width(), 16u);
}

TEST(ReadPictureFile, FormatFromNameElseFromContent) {
  TempDir dir;
  const Picture p = scene(16, 8);
  const std::string png = encode_png(p).value();
  testing::write_file(dir / "a.png", png);
  testing::write_file(dir / "b.bin", png);
  testing::write_file(dir / "c.jpg", png);  // the name decides, so this fails

  // The extension .png settles the format, while .bin says nothing and leaves the choice to the
  // content.
  EXPECT_EQ(read_picture_file(dir / "a.png").value(), p);
  EXPECT_EQ(read_picture_file(dir / "b.bin").value(), p);
  EXPECT_TRUE(read_picture_file(dir / "c.jpg").error().starts_with("cannot decode JPEG picture"));
  EXPECT_EQ(read_picture_file(dir / "none.jpg").error(),
            "no file \"" + (dir / "none.jpg").string() + "\"");
}

}  // namespace image_test
}  // namespace quillory::media
