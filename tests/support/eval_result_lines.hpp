// Reading the evaluation program's standard output as a driver does: its
// lines, and among them the result lines, recognised by their prefixes (log
// lines, which open with their time stamp, are left out).
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::testing {

// The text's lines without their line feeds; text after the last one is left out.
inline std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

inline bool is_result_line(std::string_view line) {
  static constexpr std::string_view kPrefixes[] = {
      "JOB=",       "queued ",  "running ", "paused ", "failed ", "done ",
      "cancelled ", "FAILED: ", "WARNING=", "USAGE",   "  ",      "PROJECT_DIR="};
  return line.empty() ||
         std::ranges::any_of(kPrefixes, [&](std::string_view p) { return line.starts_with(p); });
}

inline std::vector<std::string> result_lines(const std::vector<std::string>& out) {
  std::vector<std::string> kept;
  std::ranges::copy_if(out, std::back_inserter(kept), is_result_line);
  return kept;
}

}  // namespace quillory::testing
