// Time of the event-stream reader on the two shapes that used to be slow or
// large: one 8 MiB data line arriving in 1 KiB pieces, and one event of a
// million short data lines.
//
//   bench_sse [rounds=3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai/sse.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double feed_in_pieces(const std::string& stream, std::size_t piece) {
  const auto start = Clock::now();
  quillory::ai::SseParser parser;
  std::size_t events = 0;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    auto got = parser.feed(std::string_view(stream).substr(at, piece));
    if (!got) {
      std::fprintf(stderr, "stream refused: %s\n", got.error().c_str());
      std::exit(1);
    }
    events += got->size();
  }
  if (events != 1) std::fprintf(stderr, "expected one event, got %zu\n", events);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string long_line = "data: " + std::string(std::size_t{8} << 20, 'x') + "\n\n";
  std::string short_lines;
  for (int i = 0; i < 1'000'000; ++i) short_lines += "data: ab\n";
  short_lines += "\n";
  for (int r = 0; r < rounds; ++r) {
    std::printf(
        "8 MiB line in 1 KiB pieces: %8.1f ms   1M short lines in 16 KiB pieces: %8.1f ms\n",
        feed_in_pieces(long_line, 1024), feed_in_pieces(short_lines, 16384));
  }
  return 0;
}
