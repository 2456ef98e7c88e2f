// Replaces the 20,000 transcript segments of one job in a real database file
// and reports how long each replacement took and the rows per second. The
// first round inserts into an empty table; later rounds also delete the
// previous rows (and their full-text entries).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/jobs.hpp"
#include "db/transcript.hpp"
#include "records/job.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int kSegments = 20'000;
constexpr int kRounds = 3;

std::vector<quillory::media::Segment> make_segments() {
  std::vector<quillory::media::Segment> out;
  out.reserve(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    out.push_back({.start_ms = i * 1500LL,
                   .end_ms = i * 1500LL + 1400,
                   .text = fmt::format("segment {} of the talk, where the speaker explains step {} "
                                       "of the setup in a few plain words",
                                       i, i % 97)});
  }
  return out;
}

}  // namespace

int main() {
  using namespace quillory;
  testing::TempDir dir;
  auto pool = db::open_database(dir / "bench.db");
  if (!pool) {
    std::fprintf(stderr, "open failed: %s\n", pool.error().text().c_str());
    return 1;
  }
  const auto job = records::new_job("bench-job", "https://example.com/v.mp4",
                                    records::SourceKind::direct, records::JobOptions{}, 0);
  if (auto inserted = db::insert_job(*pool, job); !inserted) {
    std::fprintf(stderr, "insert failed: %s\n", inserted.error().text().c_str());
    return 1;
  }
  const auto segments = make_segments();
  for (int round = 1; round <= kRounds; ++round) {
    const auto started = std::chrono::steady_clock::now();
    auto replaced = db::replace_segments(*pool, job.id, segments);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!replaced) {
      std::fprintf(stderr, "replace failed: %s\n", replaced.error().text().c_str());
      return 1;
    }
    fmt::print("round {}: replaced {} segments in {:.3f} s ({:.0f} rows/s)\n", round, kSegments,
               took.count(), kSegments / took.count());
  }
  return 0;
}
