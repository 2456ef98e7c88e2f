// The material of one outline section that the thorough write stage drafts
// in this run, gathered before its transcript fix and writing call: its word
// target, its system prompt, its frames, its transcript excerpt and the
// texts of the screen around it. What the other sections cover comes from
// the run's plan (RunValues::plan), never from written text, so every
// section can be drafted at once.
//
// Around a section means its range widened by 10,000 ms on each side; the
// excerpt starts no earlier than 0 and is thinned to the run's transcript
// budget (text::section_context). Any thread; reads only its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "jobs/stage_error.hpp"
#include "media/frame_record.hpp"
#include "pipeline/write/run_values.hpp"
#include "records/job.hpp"

namespace quillory::pipeline {

struct SectionMaterial {
  uint32_t section_words = 0;              // min(words_per_section, max(90, 2 × spoken words))
  std::string system_prompt;               // "system" rendered for section_words and T
  std::vector<media::FrameRecord> frames;  // the outline section's frames, in its order
  std::string excerpt;                     // timed transcript lines around the section
  nlohmann::json frame_entries;            // frame_prompt_objects of `frames`
  std::string screen_text;                 // distinct screen texts around it, ≤ 500 characters
  std::string screen_lines;                // one line per frame around it
};

// The material of outline section `index`. Error: permanent with the
// renderer's text when the system prompt does not render. Requires: index
// names a section of inputs.outline.
std::expected<SectionMaterial, jobs::StageError> prepare_section(const records::JobOptions& options,
                                                                 const WriteInputs& inputs,
                                                                 const RunValues& run,
                                                                 std::size_t index);

}  // namespace quillory::pipeline
