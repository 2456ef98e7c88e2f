// The built-in cascade detector on real JPEG pictures: the public-domain
// portrait that opencv-data's neighbour python-matplotlib-data ships, and
// pictures without a face.
#include "media/face_detector.hpp"

#include <gtest/gtest.h>

#include "media/image.hpp"

namespace quillory::media {
namespace {

constexpr const char* kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// A picture through the JPEG codec and back to grey, as frames reach the detector.
Picture grey_via_jpeg(const Picture& rgb) {
  return convert_picture(decode_picture(encode_jpeg(rgb, 90).value()).value(), PixelFormat::grey);
}

// Seven vertical colour bars over a strip of blue, black and white blocks.
Picture test_bars(std::uint32_t w, std::uint32_t h) {
  constexpr std::uint8_t kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                        {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  Picture p(w, h, PixelFormat::rgb);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto* c = kBars[x * 7 / w];
      const bool strip = y > h * 3 / 4;
      const std::uint8_t v = (x * 5 / w) % 2 == 0 ? 16 : 235;
      for (int k = 0; k < 3; ++k) p.row(y)[3 * x + k] = strip ? v : c[k];
    }
  }
  return p;
}

TEST(CascadeFaceDetector, FindsTheFaceOfThePortrait) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value()) << portrait.error();
  const Picture grey = convert_picture(*portrait, PixelFormat::grey);
  const auto faces = new_cascade_face_detector()->detect(grey);
  ASSERT_EQ(faces.size(), 1u);
  // The face sits in the middle of the picture, in its upper half.
  const FaceBox& f = faces[0];
  const double cx = f.x + f.width / 2.0, cy = f.y + f.height / 2.0;
  EXPECT_GT(cx, grey.width() / 3.0);
  EXPECT_LT(cx, grey.width() * 2 / 3.0);
  EXPECT_LT(cy, grey.height() / 2.0);
  EXPECT_GT(f.width, 100u);
  EXPECT_LT(f.width, 400u);
}

TEST(CascadeFaceDetector, FindsNoFaceInBarsOrASolidFrame) {
  auto detector = new_cascade_face_detector();
  Picture solid(1280, 720, PixelFormat::rgb);
  for (auto& b : solid.pixels()) b = 128;
  EXPECT_TRUE(detector->detect(grey_via_jpeg(test_bars(1000, 562))).empty());
  EXPECT_TRUE(detector->detect(grey_via_jpeg(solid)).empty());
}

TEST(CascadeFaceDetector, AnythingButAGreyPictureFindsNothing) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value());
  EXPECT_TRUE(new_cascade_face_detector()->detect(*portrait).empty());
  EXPECT_TRUE(new_cascade_face_detector()->detect(Picture(0, 0, PixelFormat::grey)).empty());
}

}  // namespace
}  // namespace quillory::media
