/*
 * Sections are served in order, and each draws its figures from the frames still free. A word
 * budget sets how many it may take, a time window and the set of used ids decide which frames
 * qualify, and pick_fast_section_frames chooses among those. The used ids live for one call, so a
 * frame that two sections would both choose goes to the earlier one. Candidates are pointers into
 * the caller's span, and a caption is cleaned only once its frame is chosen.
 */
#include "pipeline/fast/figures.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "text/captions.hpp"
#include "text/filters.hpp"
#include "text/term_context.hpp"
#include "util/order.hpp"

namespace quillory::pipeline {

namespace {

constexpr uint64_t kWordsPerFigure = 60;
constexpr uint64_t kMaxFigures = 2;
constexpr int64_t kReachMs = 5'000;
constexpr std::string_view kPersonTalking = "person_talking";

using UsedFrames = std::unordered_set<std::string>;

uint64_t figure_budget(std::span<const writing::Block> blocks) {
  const uint64_t words = writing::count_paragraph_and_list_words(blocks, 0);
  // The division rounds down and the clamp lifts zero to one: 59 words give 0 and so 1 figure, 119
  // give 1, 120 give 2, and 600 give 10, held to 2.
  return std::clamp<uint64_t>(words / kWordsPerFigure, 1, kMaxFigures);
}

std::vector<const media::FrameRecord*> candidates(const writing::ArticleSection& section,
                                                  std::span<const media::FrameRecord> frames,
                                                  const UsedFrames& used) {
  const int64_t from = text::shift_ms(section.start_ms, -kReachMs);
  const int64_t to = text::shift_ms(section.end_ms, kReachMs);
  std::vector<const media::FrameRecord*> out;
  for (const media::FrameRecord& frame : frames) {
    // figure_of dereferences the caption without a test of its own, so a frame without one must be
    // dropped here.
    if (!frame.caption || frame.frame_type == kPersonTalking) continue;
    if (frame.timestamp_ms < from || frame.timestamp_ms > to || used.contains(frame.id)) continue;
    out.push_back(&frame);
  }
  return out;
}

writing::Figure figure_of(const media::FrameRecord& frame) {
  std::string text = text::drop_meta_sentences(text::clean_caption(*frame.caption));
  return writing::Figure{frame.id, text, text};
}

void insert_figures(std::vector<writing::Block>& blocks, std::vector<writing::Figure> figures) {
  auto at = std::ranges::find_if(blocks, [](const writing::Block& b) {
    return std::holds_alternative<writing::Paragraph>(b);
  });
  // The step past the paragraph is taken only when one was found, since end() must not be
  // incremented; inserting at end() then appends the figures.
  if (at != blocks.end()) ++at;
  blocks.insert(at, std::make_move_iterator(figures.begin()),
                std::make_move_iterator(figures.end()));
}

}  // namespace

void place_section_figures(std::span<writing::ArticleSection> sections,
                           std::span<const media::FrameRecord> frames) {
  UsedFrames used;
  for (writing::ArticleSection& section : sections) {
    const uint64_t k = figure_budget(section.blocks);
    const std::vector<const media::FrameRecord*> chosen = util::pick_fast_section_frames(
        candidates(section, frames, used), section.start_ms, section.end_ms, k);
    if (chosen.empty()) continue;
    std::vector<writing::Figure> figures;
    for (const media::FrameRecord* frame : chosen) {
      used.insert(frame->id);
      figures.push_back(figure_of(*frame));
    }
    insert_figures(section.blocks, std::move(figures));
  }
}

}  // namespace quillory::pipeline
