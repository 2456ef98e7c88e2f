/*
 * Splits the transcript text and its corrected form at line feeds, pairs the lines by position and
 * hands each pair, with the frames' visible texts, to accept_fixed_line, then joins the results
 * with line feeds. Position is the only alignment there is, so unequal line counts return the text
 * untouched.
 */
#include "text/transcript_fix.hpp"

#include <vector>

#include "text/strings.hpp"
#include "text/terms.hpp"

namespace quillory::text {

namespace {

// The pieces between "\n"; a final "\n" leaves an empty last piece.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos) return lines;
    from = end + 1;
  }
}

}  // namespace

std::string merge_transcript_fix(std::string_view text, std::string_view corrected,
                                 std::span<const media::FrameRecord> frames) {
  const std::vector<std::string_view> lines = split_lines(text);
  const std::vector<std::string_view> fixed = split_lines(corrected);
  // A final line feed counts: "a\nb\n" is three lines and "a\nb" two, so that pair is already
  // refused.
  if (lines.size() != fixed.size()) return std::string(text);
  std::vector<TimedText> shown;  // gathered once, not once per line
  for (const media::FrameRecord& frame : frames) {
    if (frame.visible_text.has_value()) shown.push_back({frame.timestamp_ms, *frame.visible_text});
  }
  std::vector<std::string> merged;
  merged.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    merged.push_back(accept_fixed_line(lines[i], fixed[i], std::span<const TimedText>(shown)));
  }
  return join_strings(merged, "\n");
}

}  // namespace quillory::text
