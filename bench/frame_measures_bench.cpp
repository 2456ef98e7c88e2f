// Time per 1280 × 720 JPEG still for decoding alone and for decoding plus
// both frame measures (grey, reduction to 640 wide, Laplacian variance,
// difference hash): the per-still cost of the frames stage beside ffmpeg.
//
//   bench_frame_measures [stills=40] [rounds=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/image.hpp"
#include "media/measures.hpp"

namespace {

using quillory::media::Picture;
using quillory::media::PixelFormat;
using Clock = std::chrono::steady_clock;

// Gradients, boxes, noise and a moving bar so every still differs a little,
// like consecutive scene stills.
Picture make_still(std::uint32_t seed) {
  constexpr std::uint32_t kW = 1280, kH = 720;
  Picture p(kW, kH, PixelFormat::rgb);
  std::uint32_t noise = seed * 2654435761u + 1;
  for (std::uint32_t y = 0; y < kH; ++y) {
    auto row = p.row(y);
    for (std::uint32_t x = 0; x < kW; ++x) {
      noise = noise * 1103515245u + 12345u;
      const auto n = static_cast<std::uint8_t>(noise >> 27);
      const bool box = ((x + seed * 13) / 90 + y / 60) % 3 == 0;
      const bool bar = (x + seed * 31) % 400 < 12;
      row[3 * x] = static_cast<std::uint8_t>(bar ? 255 : x * 200 / kW + n);
      row[3 * x + 1] = static_cast<std::uint8_t>(box ? 180 + n : y * 180 / kH);
      row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) % 128 + n);
    }
  }
  return p;
}

double ms_per_still(Clock::duration total, std::size_t stills) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(stills);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t stills = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<std::string> jpegs;
  for (std::size_t i = 0; i < stills; ++i) {
    // ffmpeg's -q:v 3 is roughly quality 90.
    auto jpeg = quillory::media::encode_jpeg(make_still(static_cast<std::uint32_t>(i)), 90);
    if (!jpeg) {
      std::fprintf(stderr, "encoding failed: %s\n", jpeg.error().c_str());
      return 1;
    }
    jpegs.push_back(std::move(*jpeg));
  }

  Clock::duration best_decode = Clock::duration::max();
  Clock::duration best_measure = Clock::duration::max();
  std::uint64_t sink = 0;  // keeps the work from being optimised away
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (const auto& jpeg : jpegs) sink += quillory::media::decode_picture(jpeg)->width();
    best_decode = std::min(best_decode, Clock::now() - start);

    start = Clock::now();
    for (const auto& jpeg : jpegs) {
      const auto m = quillory::media::measure_picture(*quillory::media::decode_picture(jpeg));
      sink += m.dhash + static_cast<std::uint64_t>(m.sharpness);
    }
    best_measure = std::min(best_measure, Clock::now() - start);
  }
  std::printf("%zu stills of 1280 x 720, best of %d rounds (checksum %llu)\n", stills, rounds,
              static_cast<unsigned long long>(sink % 1000));
  std::printf("  decode only:        %7.2f ms per still\n", ms_per_still(best_decode, stills));
  std::printf("  decode + measures:  %7.2f ms per still\n", ms_per_still(best_measure, stills));
  return 0;
}
