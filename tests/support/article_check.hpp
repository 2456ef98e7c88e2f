// The shared article check of every end-to-end test: what a finished
// article must never show, whatever wrote it (the echo or the scenario).
//
// - No text begins (on any of its lines) with a label the prompts print
//   around a section ("Heading:", "Paragraph:", "Sub-heading:", "List:",
//   "Quote (at", "Figure <id>:"), and no time mark or fact id of a prompt
//   remains ("[12000]", "(at 12000 ms", "(price)").
// - Summary, intro and conclusion are not empty, and intro and conclusion
//   differ.
// - No two sections have the same heading (compared in lower case, white
//   space collapsed, end punctuation dropped); no heading is empty.
// - Every figure shows a frame of "frames.json", taken inside its
//   section's time range (or within 10 s of it, as far as the writers may
//   reach for a figure); no list is without items, no item or paragraph is
//   blank.
//
// Each fault is one sentence naming the place ("section s2 block 3") and
// the text, so a failing test prints what the reader would see.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "media/frame_record.hpp"
#include "writing/article.hpp"

namespace quillory::testing {

std::vector<std::string> article_faults(const writing::Article& article,
                                        std::span<const media::FrameRecord> frames);

// The faults of the "article.json" and "frames.json" of a job folder; a
// file that cannot be read is a fault of its own.
std::vector<std::string> job_article_faults(const std::filesystem::path& job_dir);

}  // namespace quillory::testing
