/*
 * Turns frames into figure blocks and adds the ones a section lacks, matching by frame id, so a
 * second run with the same frames adds nothing.
 */
#include "text/section_figures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <variant>

namespace quillory::text {

Figure figure_for_frame(const media::FrameRecord& frame) {
  std::string label;
  if (frame.caption.has_value()) {
    label = *frame.caption;
  } else {
    // A time before the start is read as the start, never as "0:-5".
    const int64_t ms = std::max<int64_t>(frame.timestamp_ms, 0);
    // Minutes do not roll over into hours: 125,000 ms gives "2:05" and 3,725,000 ms gives "62:05".
    label = fmt::format("Video frame at {}:{:02}", ms / 60'000, (ms / 1000) % 60);
  }
  return Figure{frame.id, label, label};
}

void append_missing_figures(std::vector<Block>& blocks,
                            std::span<const media::FrameRecord> frames) {
  std::unordered_set<std::string> shown;
  for (const Block& block : blocks) {
    if (const auto* f = std::get_if<Figure>(&block)) shown.insert(f->frame_id);
  }
  for (const media::FrameRecord& frame : frames) {
    // insert both tests and records the id.
    if (shown.insert(frame.id).second) blocks.emplace_back(figure_for_frame(frame));
  }
}

}  // namespace quillory::text
