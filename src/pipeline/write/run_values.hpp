// What one run of the thorough write stage reads from the job folder, what
// it computes from that once for all of its sections, and the lists its
// section loops grow. The stage owns all three for the length of the run;
// the steps of each section borrow them. Plain values; never written to a
// file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/frame_record.hpp"
#include "media/transcript.hpp"
#include "text/filters.hpp"
#include "text/numbers.hpp"
#include "text/section_context.hpp"
#include "text/term_context.hpp"
#include "text/verdict_sections.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::pipeline {

// The job-folder inputs of a run.
struct WriteInputs {
  writing::Outline outline;                // "outline.json"; frame ids cleared for talk formats
  std::vector<media::FrameRecord> frames;  // "frames.json", or none
  std::vector<media::Segment> segments;    // the segments of "transcript.json"
  std::string video_title;                 // the title of "source.json", or ""
};

// Computed once per run, in this order, before the first section.
struct RunValues {
  text::TextIndex allowed_numbers;     // said in the transcript or shown on screen
  text::NameLists spoken_names;        // reviews without first person only
  text::TermContext screen_terms;      // with a copy of spoken_names
  uint32_t target_words = 0;           // T: the article's length, 300..6000
  uint32_t words_per_section = 0;      // an average section's words, 60..500
  bool translating = false;            // the article's language is not the video's
  std::string system_prompt;           // the "system" template for the whole article
  uint64_t transcript_budget = 0;      // words of one section's excerpt
  std::filesystem::path parts_folder;  // the job's "article_parts"
  std::vector<writing::Verdict> verdicts;
  std::vector<text::SectionRange> ranges;  // one per outline section, in outline order
};

// One element per outline section handled so far, in outline order.
struct WrittenSections {
  std::vector<writing::ArticleSection> sections;
  std::vector<text::SectionContext> contexts;
};

}  // namespace quillory::pipeline
