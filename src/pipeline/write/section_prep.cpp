/*
 * Turns one outline section into the material for its draft. The surroundings are computed first,
 * because the word budget found there goes into the system prompt; the frames follow, and
 * everything is then moved or copied into one result. Nothing is kept between calls, so sections
 * can be prepared in any order.
 */
#include "pipeline/write/section_prep.hpp"

#include <utility>

#include "pipeline/write/prompt_inputs.hpp"
#include "pipeline/write/section_call.hpp"
#include "text/section_context.hpp"

namespace quillory::pipeline {

std::expected<SectionMaterial, jobs::StageError> prepare_section(const records::JobOptions& options,
                                                                 const WriteInputs& inputs,
                                                                 const RunValues& run,
                                                                 std::size_t index) {
  // The index is not range checked here; the caller has to keep it below the number of outline
  // sections.
  const writing::OutlineSection& section = inputs.outline.sections[index];
  text::SectionContext around = text::section_context(section, inputs.frames, inputs.segments,
                                                      run.transcript_budget, run.words_per_section);

  auto system = section_system_prompt(options, run, around.budget);
  if (!system) return std::unexpected(std::move(system.error()));

  // These are pointers to frame records. The records themselves are copied into the material
  // further down, so its frames do not depend on the run's inputs staying alive.
  const SectionFrames refs = section_frames(section.frame_ids, inputs.frames);
  SectionMaterial material{
      .section_words = around.budget,
      .system_prompt = std::move(*system),
      .frames = {},
      .excerpt = std::move(around.transcript),
      .frame_entries = frame_prompt_objects(refs),
      .screen_text = std::move(around.screen_text),
      .screen_lines = std::move(around.screen_lines),
  };
  for (const media::FrameRecord* frame : refs) material.frames.push_back(*frame);
  return material;
}

}  // namespace quillory::pipeline
