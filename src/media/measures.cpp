/*
 * Reduces a still to two figures: how sharp it is, and a 64-bit fingerprint of its brightness
 * pattern. analyse_frame decodes a file and passes the picture to measure_picture, which makes one
 * grey, width-limited copy and gives it to both measures. Called directly, each measure converts
 * to grey itself but skips the width limit, so sharpness then depends on the size passed in.
 */
#include "media/measures.hpp"

#include <fmt/format.h>

namespace quillory::media {
namespace {

// The picture itself when it is grey already, else a grey copy kept in
// `storage`.
const Picture& as_grey(const Picture& picture, Picture& storage) {
  // The returned reference points at one of the two arguments, so both must outlive it.
  if (picture.format() == PixelFormat::grey) return picture;
  storage = convert_picture(picture, PixelFormat::grey);
  return storage;
}

}  // namespace

Picture analysis_picture(const Picture& picture) {
  Picture grey = convert_picture(picture, PixelFormat::grey);
  // Narrower pictures keep their size; 1920 × 1080 becomes 640 × 360.
  if (grey.width() <= kAnalysisWidthLimit) return grey;
  return resize_picture(grey, kAnalysisWidthLimit,
                        height_for_width(grey.width(), grey.height(), kAnalysisWidthLimit),
                        ResizeFilter::triangle);
}

double laplacian_variance(const Picture& picture) {
  Picture storage;
  const Picture& grey = as_grey(picture, storage);
  const std::uint32_t w = grey.width();
  const std::uint32_t h = grey.height();
  // A width of 2 would make n zero, and a smaller one would wrap the unsigned w - 2.
  if (w < 3 || h < 3) return 0.0;
  // L is an integer of at most 1020 in size, so both sums stay exact in
  // 64-bit integers and equal what summing in 64-bit reals would give.
  std::int64_t sum = 0;
  std::int64_t sum_sq = 0;
  for (std::uint32_t y = 1; y + 1 < h; ++y) {
    const std::uint8_t* up = grey.row(y - 1).data();
    const std::uint8_t* mid = grey.row(y).data();
    const std::uint8_t* down = grey.row(y + 1).data();
    for (std::uint32_t x = 1; x + 1 < w; ++x) {
      const std::int64_t l = std::int64_t{up[x]} + down[x] + mid[x - 1] + mid[x + 1] - 4 * mid[x];
      sum += l;
      sum_sq += l * l;
    }
  }
  const double n = static_cast<double>(w - 2) * static_cast<double>(h - 2);
  const double mean = static_cast<double>(sum) / n;
  return static_cast<double>(sum_sq) / n - mean * mean;
}

std::uint64_t difference_hash(const Picture& picture) {
  Picture storage;
  const Picture& grey = as_grey(picture, storage);
  const Picture small = resize_picture(grey, kHashWidth, kHashHeight, ResizeFilter::triangle);
  std::uint64_t hash = 0;
  for (std::uint32_t y = 0; y < kHashHeight; ++y) {
    const auto row = small.row(y);
    for (std::uint32_t x = 0; x + 1 < kHashWidth; ++x) {
      // Eight bits a row over eight rows fill the word exactly, pushing the first pair up to bit
      // 63. Equal neighbours give 0: a row starting 10, 12, 12, 9 yields 0, 0, 1.
      hash = (hash << 1) | (row[x] > row[x + 1] ? 1u : 0u);
    }
  }
  return hash;
}

FrameMeasures measure_picture(const Picture& picture) {
  const Picture grey = analysis_picture(picture);
  return {laplacian_variance(grey), difference_hash(grey)};
}

std::expected<FrameMeasures, std::string> analyse_frame(const std::filesystem::path& path) {
  auto picture = read_picture_file(path);
  if (!picture) return std::unexpected(std::move(picture.error()));
  return measure_picture(*picture);
}

std::string dhash_hex(std::uint64_t dhash) { return fmt::format("{:016x}", dhash); }

}  // namespace quillory::media
