// Figure placement of the fast article: each section gets one or two
// captioned frames taken near its stretch of the video, the most useful
// first, as figure blocks whose caption and alternative text are the
// frame's own caption without meta talk.
//
// A section of fewer than 120 paragraph and list words gets at most one
// figure, a longer one at most two. Candidates are the frames with a
// caption (an empty one too), not of type "person_talking", taken from
// 5,000 ms before the section's start to 5,000 ms after its end (both
// included), not placed yet in this call. They rank by usefulness (absent
// counts 0.5), then by distance from the section's middle, then by frame
// order; the chosen ones go in time order, the first right after the
// section's first paragraph, the second right after it, both at the end
// when there is no paragraph. Figures already in a section are neither
// counted nor taken as used. Pure; any thread.
#pragma once

#include <span>

#include "media/frame_record.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

// Inserts the figures into the sections; nothing else changes.
void place_section_figures(std::span<writing::ArticleSection> sections,
                           std::span<const media::FrameRecord> frames);

}  // namespace quillory::pipeline
