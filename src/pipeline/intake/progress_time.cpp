/*
 * Turns one ffmpeg progress line into a position in milliseconds, or none when the key or the
 * number does not read.
 */
#include "pipeline/intake/progress_time.hpp"

#include <algorithm>
#include <array>

#include "util/parse_number.hpp"
#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

constexpr std::array<std::string_view, 2> kPositionKeys = {"out_time_us=", "out_time_ms="};

}  // namespace

std::optional<int64_t> parse_progress_time(std::string_view line) {
  const bool keyed = std::ranges::any_of(
      kPositionKeys, [&](std::string_view key) { return line.starts_with(key); });
  if (!keyed) return std::nullopt;
  // Both keys are twelve characters long, so the first key's length strips either one;
  // "out_time_ms=1500999" ends as 1500.
  const std::optional<int64_t> micros =
      util::parse_i64(util::unicode::trim(line.substr(kPositionKeys[0].size())));
  if (!micros) return std::nullopt;
  return *micros / 1000;
}

}  // namespace quillory::pipeline
