/*
 * Builds a presentable section from the outline alone. Key points and frames become blocks, pass
 * through clean_section_blocks and then tidy_section, and the heading is judged last because its
 * replacement is drawn from the tidied blocks.
 */
#include "text/section_fallback.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/blocks.hpp"
#include "text/headings.hpp"
#include "text/loose_ends.hpp"
#include "text/repeats.hpp"
#include "text/section_cleanup.hpp"
#include "text/section_figures.hpp"
#include "text/transcript_range.hpp"

namespace quillory::text {

namespace {

constexpr int64_t kWindowMs = 10'000;

std::string fallback_warning(std::string_view error) {
  return fmt::format(
      "This section could not be written automatically ({}). The key points are shown instead "
      "\u2014 rewrite it in the editor.",
      error);
}

}  // namespace

writing::ArticleSection key_point_fallback_section(
    const writing::OutlineSection& outline, std::span<const media::FrameRecord> section_frames,
    std::string_view error, const TermContext& context, const SectionSources& sources,
    const Language& language) {
  std::vector<Block> blocks;
  // One slot for the list and one for each frame, so adding them never reallocates.
  blocks.reserve(section_frames.size() + 1);
  blocks.emplace_back(List{outline.key_points});
  for (const media::FrameRecord& frame : section_frames) {
    blocks.emplace_back(figure_for_frame(frame));
  }
  // Filled by position, so these values must keep the order of the struct's fields. The figures
  // come from section_frames, but the clean-up gets all frames of the job with a widened range:
  // 60,000 to 90,000 ms becomes 50,000 to 100,000.
  const SectionMaterial material{outline.heading,
                                 sources.screen_text,
                                 sources.frames,
                                 sources.segments,
                                 shift_ms(outline.start_ms, -kWindowMs),
                                 shift_ms(outline.end_ms, kWindowMs)};
  blocks = clean_section_blocks(context, std::move(blocks), material, language).blocks;

  writing::ArticleSection section{.id = outline.id,
                                  .heading = outline.heading,
                                  .start_ms = outline.start_ms,
                                  .end_ms = outline.end_ms,
                                  .blocks = tidy_section(std::move(blocks), language),
                                  .warnings = {fallback_warning(error)}};
  // When no heading can be made from the blocks, the structure label stays, so the section keeps
  // the outline's heading.
  if (is_structure_label(section.heading)) {
    if (auto heading = heading_from_first_paragraph(section.blocks, language)) {
      section.heading = std::move(*heading);
    }
  }
  return section;
}

}  // namespace quillory::text
