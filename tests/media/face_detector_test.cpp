// The built-in cascade detector on real JPEG pictures: the public-domain
// portrait that opencv-data's neighbour python-matplotlib-data ships, and
// pictures without a face.
#include "media/face_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "media/image.hpp"

namespace quillory::media {
namespace face_detector_test {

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

// The cascade kept from the first call answers later calls, from any
// thread, as the first one did.
TEST(CascadeFaceDetector, LaterCallsFromOtherThreadsFindTheSameFace) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value()) << portrait.error();
  const Picture grey = convert_picture(*portrait, PixelFormat::grey);
  const auto detector = new_cascade_face_detector();
  const auto first = detector->detect(grey);
  ASSERT_EQ(first.size(), 1u);
  std::vector<std::vector<FaceBox>> later(3);
  {
    std::vector<std::jthread> threads;
    for (auto& faces : later) threads.emplace_back([&] { faces = detector->detect(grey); });
  }
  for (const auto& faces : later) EXPECT_EQ(faces, first);
}

TEST(CascadeFaceDetector, FindsNoFaceInBarsOrASolidFrame) {
  auto detector = new_cascade_face_detector();
  Picture solid(1280, 720, PixelFormat::rgb);
  for (auto& b : solid.pixels()) b = 128;
  EXPECT_TRUE(detector->detect(grey_via_jpeg(test_bars(1000, 562))).empty());
  EXPECT_TRUE(detector->detect(grey_via_jpeg(solid)).empty());
}

// The portrait shrunk so its face is `face` pixels wide, set as a webcam
// inset into a screen of bars 1000 pixels wide (the width frames are
// searched at); where its face lies.
struct Inset {
  Picture grey;
  FaceBox face;
};
Inset webcam_inset(const Picture& portrait, const FaceBox& full_face, std::uint32_t face,
                   std::uint32_t right_margin, std::uint32_t bottom_margin) {
  const double s = static_cast<double>(face) / full_face.width;
  const auto w = static_cast<std::uint32_t>(std::lround(portrait.width() * s));
  const auto h = static_cast<std::uint32_t>(std::lround(portrait.height() * s));
  const Picture small = resize_picture(portrait, w, h, ResizeFilter::triangle);
  Picture screen = test_bars(1000, 562);
  const std::uint32_t x0 = screen.width() - w - right_margin;
  const std::uint32_t y0 = screen.height() - h - bottom_margin;
  for (std::uint32_t y = 0; y < h; ++y) {
    auto from = small.row(y);
    std::copy(from.begin(), from.end(), screen.row(y0 + y).begin() + 3 * x0);
  }
  const FaceBox where{static_cast<std::int32_t>(x0 + std::lround(full_face.x * s)),
                      static_cast<std::int32_t>(y0 + std::lround(full_face.y * s)), face,
                      static_cast<std::uint32_t>(std::lround(full_face.height * s))};
  return {grey_via_jpeg(screen), where};
}

bool finds(const std::vector<FaceBox>& found, const FaceBox& face) {
  return std::ranges::any_of(found, [&](const FaceBox& f) {
    const double cx = f.x + f.width / 2.0, cy = f.y + f.height / 2.0;
    return std::abs(cx - (face.x + face.width / 2.0)) < face.width / 2.0 &&
           std::abs(cy - (face.y + face.height / 2.0)) < face.height / 2.0 &&
           f.width > face.width / 2 && f.width < face.width * 2;
  });
}

// Small webcam faces down to the smallest face the settings promise (20 px),
// each at several places, so the pyramid's steps cannot all fall between.
TEST(CascadeFaceDetector, FindsTheSmallFaceOfAWebcamInset) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value()) << portrait.error();
  auto detector = new_cascade_face_detector();
  const auto full = detector->detect(convert_picture(*portrait, PixelFormat::grey));
  ASSERT_EQ(full.size(), 1u);
  for (std::uint32_t face : {20u, 30u, 40u}) {
    for (std::uint32_t margin : {11u, 24u, 37u}) {
      SCOPED_TRACE(::testing::Message() << face << " px face, margin " << margin);
      const Inset inset = webcam_inset(*portrait, full[0], face, margin, margin + 5);
      EXPECT_TRUE(finds(detector->detect(inset.grey), inset.face));
    }
  }
}

// Exact boxes recorded from the first build of the detector and the picture
// code: faster resampling or searching must find the same faces.
TEST(CascadeFaceDetector, FindsTheRecordedBoxes) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value()) << portrait.error();
  auto detector = new_cascade_face_detector();
  const auto full = detector->detect(convert_picture(*portrait, PixelFormat::grey));
  EXPECT_EQ(full, (std::vector<FaceBox>{{151, 103, 228, 228}}));
  ASSERT_EQ(full.size(), 1u);
  const Inset inset = webcam_inset(*portrait, full[0], 30, 24, 29);
  EXPECT_EQ(detector->detect(inset.grey), (std::vector<FaceBox>{{929, 467, 30, 30}}));
}

TEST(CascadeFaceDetector, AnythingButAGreyPictureFindsNothing) {
  auto portrait = read_picture_file(kPortrait);
  ASSERT_TRUE(portrait.has_value());
  EXPECT_TRUE(new_cascade_face_detector()->detect(*portrait).empty());
  EXPECT_TRUE(new_cascade_face_detector()->detect(Picture(0, 0, PixelFormat::grey)).empty());
}

}  // namespace face_detector_test
}  // namespace quillory::media
