/*
 * Checks that frames without a figure get one at the end of the blocks, and that doing so twice
 * changes nothing.
 */
#include "text/section_figures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/block_fixtures.hpp"
#include "text/print_blocks.hpp"

namespace quillory::text {
namespace section_figures_test {

using fixtures::frame;
using fixtures::words;
using media::FrameRecord;
using Blocks = std::vector<Block>;

// Frames are added in list order, not by time. An empty caption is kept as empty, while an unset
// one gets a time label with the seconds rounded down: 59,999 ms gives 0:59. Minutes run past 60,
// so 3,725 s gives 62:05.
TEST(AppendMissingFigures, AddsEachMissingFrameOnceWithItsLabel) {
  const Figure existing{"f1", "Our own caption.", "Our alt."};
  Blocks blocks{words(3), existing};
  const std::vector<FrameRecord> frames{
      frame("f1", 1'000, "The frame's caption."),
      frame("f2", 59'999),
      frame("f3", 2'000, ""),
      frame("f2", 59'999),
      frame("f4", 65'400),
      frame("f5", 3'725'000),
  };
  append_missing_figures(blocks, frames);
  EXPECT_EQ(
      blocks,
      (Blocks{words(3), existing, Figure{"f2", "Video frame at 0:59", "Video frame at 0:59"},
              Figure{"f3", "", ""}, Figure{"f4", "Video frame at 1:05", "Video frame at 1:05"},
              Figure{"f5", "Video frame at 62:05", "Video frame at 62:05"}}));

  const Blocks before = blocks;
  append_missing_figures(blocks, frames);
  EXPECT_EQ(blocks, before);
}

}  // namespace section_figures_test
}  // namespace quillory::text
