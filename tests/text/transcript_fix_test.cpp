/*
 * Checks that a corrected transcript is merged back only when its lines pair up with the original
 * ones, and that a paired line may then take a word the frames show.
 */
#include "text/transcript_fix.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/block_fixtures.hpp"
#include "text/print_blocks.hpp"

namespace quillory::text {
namespace transcript_fix_test {

using fixtures::frame;
using media::FrameRecord;

TEST(MergeTranscriptFix, TakesScreenFixesLineByLineOnlyWhenLinesMatch) {
  const std::vector<FrameRecord> frames{
      frame("f00012000", 12'000, std::nullopt, "Flowbase Dashboard")};
  const std::string text = "[12000] open the dashbord\n[14000] then wait\n";

  EXPECT_EQ(merge_transcript_fix(text, "[12000] open the dashboard\n[14000] then wait\n", frames),
            "[12000] open the dashboard\n[14000] then wait\n");
  // The closing line break counts as a last empty line, so the text has three lines. These
  // versions have two, two and four, and one mismatch rejects every correction.
  for (std::string_view corrected : {
           "[12000] open the dashboard\n[14000] then wait",  // the final empty line lost
           "[12000] open the dashboard\n",                   // a line lost
           "[12000] open the dashboard\n[14000] then wait\n\n",
       }) {
    SCOPED_TRACE(corrected);
    EXPECT_EQ(merge_transcript_fix(text, corrected, frames), text);
  }
}

}  // namespace transcript_fix_test
}  // namespace quillory::text
