// The merge of a model's fix of the transcript text into that text, line
// by line, each line taken only where what the video shows backs it.
// Pure; any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "media/frame_record.hpp"

namespace quillory::text {

// The transcript text with each line replaced by accept_fixed_line of it
// and the corrected line at the same position. Lines are the pieces
// between "\n" (a final "\n" leaves an empty last line); when the two texts
// have different numbers of lines the text comes back unchanged.
std::string merge_transcript_fix(std::string_view text, std::string_view corrected,
                                 std::span<const media::FrameRecord> frames);

}  // namespace quillory::text
