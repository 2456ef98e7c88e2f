// The figures of a section's frames: the figure a frame gets, and the
// figures a rewrite left out put back at the end. Pure functions; any
// thread.
#pragma once

#include <span>
#include <vector>

#include "media/frame_record.hpp"
#include "text/blocks.hpp"

namespace quillory::text {

// The figure of a frame: its caption when it has one (even an empty one),
// else "Video frame at m:ss" from its time (minutes not padded); the alt
// text the same.
Figure figure_for_frame(const media::FrameRecord& frame);

// Appends figure_for_frame of each frame, in order, that no figure of the
// blocks shows yet (by frame id); a frame listed twice gets one figure.
// Existing blocks are left as they are.
void append_missing_figures(std::vector<Block>& blocks, std::span<const media::FrameRecord> frames);

}  // namespace quillory::text
