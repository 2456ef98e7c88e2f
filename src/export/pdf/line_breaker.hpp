// Breaks a shaped paragraph into lines no wider than a width: the most text
// that fits on each line, breaking only where ICU's line breaks allow
// (after spaces, between CJK characters, between Thai words); a piece
// between two such places that is wider than the width alone is cut
// between grapheme clusters, and what follows its last part may share
// that part's line. Pure; any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace quillory::exports::pdf {

class Paragraph;

// The characters [start, end) of one line; `end` excludes the white space
// the line ends with, so no line is empty.
struct LineRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const LineRange&) const = default;
};

std::vector<LineRange> break_lines(const Paragraph& paragraph, double width_mm);

}  // namespace quillory::exports::pdf
