/*
 * Checks the section that stands in when writing has failed. One outline with two frames goes in;
 * its id, heading and times must come out unchanged, followed by the key points as a list, the
 * frames as figures and a warning for the editor.
 */
#include "text/section_fallback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/block_fixtures.hpp"
#include "text/print_blocks.hpp"

namespace quillory::text {
namespace section_fallback_test {

using fixtures::frame;
using media::FrameRecord;
using media::Segment;
using Blocks = std::vector<Block>;

TEST(FallbackSection, ShowsTheKeyPointsAndFramesWithTheWarning) {
  const std::vector<FrameRecord> frames{frame("f00061000", 61'000, "The billing page."),
                                        frame("f00090000", 90'000, "The invoice list.")};
  const std::vector<Segment> segments;
  // The context is collected from the same frames and segments that are passed on in the material
  // below, so the two agree.
  const TermContext context = collect_screen_terms(frames, segments);
  const writing::OutlineSection outline{
      .id = "s2",
      .heading = "Billing and invoices",
      .key_points = {"Invoices go out on the first day of each month",
                     "Owners can change the billing address at any time",
                     "Every invoice lists the seats in use"},
      .start_ms = 60'000,
      .end_ms = 120'000,
      .frame_ids = {"f00061000", "f00090000"},
  };
  const writing::ArticleSection section = key_point_fallback_section(
      outline, frames, "the model timed out", context, {"", frames, segments}, Language::english());

  EXPECT_EQ(section.id, "s2");
  EXPECT_EQ(section.heading, "Billing and invoices");
  EXPECT_EQ(section.start_ms, 60'000);
  EXPECT_EQ(section.end_ms, 120'000);
  // The figures follow the list in the order of the outline's frame ids. Each frame's caption
  // serves as both caption and alt text.
  EXPECT_EQ(section.blocks,
            (Blocks{List{outline.key_points},
                    Figure{"f00061000", "The billing page.", "The billing page."},
                    Figure{"f00090000", "The invoice list.", "The invoice list."}}));
  // The reason given by the caller is put in the brackets as it is, so it should read well in the
  // middle of a sentence.
  EXPECT_EQ(section.warnings,
            std::vector<std::string>{
                "This section could not be written automatically (the model timed out). The key "
                "points are shown instead \u2014 rewrite it in the editor."});
}

}  // namespace section_fallback_test
}  // namespace quillory::text
