// The shared article check of every end-to-end test: what a finished
// article must never show, whatever wrote it (the echo or the scenario).
// Given `reader` (a test whose replies are a good model's, as the
// scenarios' are), the article is also read as a reader reads it
// (support/reader_check.hpp); the echo's texts are built from the prompts,
// for shapes, and are not read that way.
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
// - No text holds a Markdown mark: "**", "__", a word in "*…*" or "_…_",
//   a line opening with "#" and a space.
//
// Each fault is one sentence naming the place ("section s2 block 3") and
// the text, so a failing test prints what the reader would see.
// Pure functions; any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame_record.hpp"
#include "writing/article.hpp"

namespace quillory::testing {

// What a test knows of the video beyond the article.
struct ReaderTerms {
  std::vector<std::string> names;  // product or company names
  std::vector<std::string> steps;  // a text of each numbered step of the video's procedure
  // The measurements, limits and checks the procedure gives with its steps
  // ("40 cm apart", "sit flush with the wall"): a reader needs each.
  std::vector<std::string> details;
  // What the video says, when the test knows it: then every number of the
  // body must be said (in digits or words) or shown on a frame.
  std::vector<std::string> said;
  std::string said_language = "en";  // the code of the language it is said in
  std::vector<std::string> shown;    // filled from the frames' visible text by article_faults
};

std::vector<std::string> article_faults(const writing::Article& article,
                                        std::span<const media::FrameRecord> frames,
                                        const std::optional<ReaderTerms>& reader = std::nullopt);

// The faults of the "article.json" and "frames.json" of a job folder; a
// file that cannot be read is a fault of its own.
std::vector<std::string> job_article_faults(
    const std::filesystem::path& job_dir, const std::optional<ReaderTerms>& reader = std::nullopt);

}  // namespace quillory::testing
