// Time per 1280 × 720 JPEG still for decoding alone and for decoding plus
// both frame measures (grey, reduction to 640 wide, Laplacian variance,
// difference hash): the per-still cost of the frames stage beside ffmpeg.
// Two sets of stills: pictures drawn here and encoded at quality 90, and the
// stills of the fixture video still_series.mp4 taken by /usr/bin/ffmpeg with
// the frames stage's own arguments, one a second.
//
//   bench_frame_measures [stills=40] [rounds=5]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/built_fixtures.hpp"
#include "media/image.hpp"
#include "media/measures.hpp"
#include "pipeline/common/proc.hpp"
#include "pipeline/frames/frames.hpp"
#include "support/temp_dir.hpp"
#include "util/cancel.hpp"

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

// The still at each of the first `stills` seconds (+ 500 ms) of the
// fixture video, as the frames stage takes it; none when ffmpeg fails.
std::optional<std::vector<std::string>> fixture_stills(std::size_t stills) {
  namespace pipeline = quillory::pipeline;
  const quillory::testing::TempDir dir;
  const auto video = quillory::testing::fixture_file("still_series.mp4");
  std::vector<std::string> jpegs;
  for (std::size_t i = 0; i < stills; ++i) {
    const auto time_ms = static_cast<std::int64_t>(i) * 1000 + pipeline::kStillOffsetMs;
    const auto still = dir.path() / "still.jpg";
    const pipeline::ProcessRequest request{
        "/usr/bin/ffmpeg", pipeline::still_arguments({video, std::nullopt}, time_ms, still),
        pipeline::CaptureStdout::no};
    auto ran = pipeline::run_process(request, {}, quillory::util::CancelToken());
    if (!ran || !ran->success) {
      std::fprintf(stderr, "ffmpeg gave no still at %lld ms: %s\n", static_cast<long long>(time_ms),
                   ran ? ran->stderr_tail.c_str() : ran.error().text().c_str());
      return std::nullopt;
    }
    jpegs.push_back(quillory::testing::read_file(still));
  }
  return jpegs;
}

// Best of `rounds` for decoding alone and for decoding plus both measures.
void time_stills(const char* label, const std::vector<std::string>& jpegs, int rounds) {
  Clock::duration best_decode = Clock::duration::max();
  Clock::duration best_measure = Clock::duration::max();
  std::uint64_t sink = 0;  // keeps the work from being optimised away
  std::uint32_t width = 0, height = 0;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    for (const auto& jpeg : jpegs) {
      const auto picture = quillory::media::decode_picture(jpeg);
      width = picture->width();
      height = picture->height();
      sink += width;
    }
    best_decode = std::min(best_decode, Clock::now() - start);

    start = Clock::now();
    for (const auto& jpeg : jpegs) {
      const auto m = quillory::media::measure_picture(*quillory::media::decode_picture(jpeg));
      sink += m.dhash + static_cast<std::uint64_t>(m.sharpness);
    }
    best_measure = std::min(best_measure, Clock::now() - start);
  }
  std::printf("%s: %zu stills of %u x %u, best of %d rounds (checksum %llu)\n", label, jpegs.size(),
              width, height, rounds, static_cast<unsigned long long>(sink % 1000));
  std::printf("  decode only:        %7.2f ms per still\n",
              ms_per_still(best_decode, jpegs.size()));
  std::printf("  decode + measures:  %7.2f ms per still\n",
              ms_per_still(best_measure, jpegs.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t stills = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 40;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (stills == 0 || stills > 40 || rounds < 1) {
    std::fprintf(stderr, "usage: bench_frame_measures [stills=1..40] [rounds>=1]\n");
    return 2;
  }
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
  time_stills("drawn", jpegs, rounds);

  const auto video_stills = fixture_stills(stills);
  if (!video_stills) return 1;
  time_stills("fixture video", *video_stills, rounds);
  return 0;
}
