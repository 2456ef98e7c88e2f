#include "pipeline/intake/progress_time.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/unicode.hpp"

namespace quillory::pipeline {
namespace {

constexpr std::array<std::string_view, 2> kPositionKeys = {"out_time_us=", "out_time_ms="};

// The whole text as a signed decimal integer; from_chars takes no "+" and
// is locale-free.
std::optional<int64_t> read_i64(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::string_view digits = text.starts_with('-') && !plus ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> parse_progress_time(std::string_view line) {
  const bool keyed = std::ranges::any_of(
      kPositionKeys, [&](std::string_view key) { return line.starts_with(key); });
  if (!keyed) return std::nullopt;
  const std::optional<int64_t> micros =
      read_i64(util::unicode::trim(line.substr(kPositionKeys[0].size())));
  if (!micros) return std::nullopt;
  return *micros / 1000;
}

}  // namespace quillory::pipeline
