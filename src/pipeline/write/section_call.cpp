/*
 * Prepares, sends, checks and stores the model calls that work on one section. For a section
 * already drafted, pass_section gathers its frames, ids, preceding text and system prompt, and
 * pass_section_inputs joins that setup with the run's values. rewrite_call then sends the prompt
 * and holds the reply to section_reply_check, and store_rewrite saves a rewrite to disk and
 * memory. The inputs and the check hold references, so the run, the written sections and the setup
 * must outlive the call that uses them.
 */
#include "pipeline/write/section_call.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "pipeline/steps/faq.hpp"
#include "pipeline/write/prompt_inputs.hpp"
#include "prompts/render.hpp"
#include "prompts/system_prompt.hpp"
#include "text/checks.hpp"
#include "text/reply_check.hpp"
#include "text/section_context.hpp"
#include "text/section_prompt_text.hpp"
#include "text/section_review.hpp"
#include "text/verdict_sections.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {

// The section's words vary from call to call, while the article's target length stays that of the
// run.
std::expected<std::string, jobs::StageError> section_system_prompt(
    const records::JobOptions& options, const RunValues& run, uint32_t words) {
  return prompts::render_system_prompt(
      prompts::system_prompt_input(options, run.translating, words, run.target_words));
}

// Frames count towards the block limit so that figures do not use up the room for text: 300 words
// with 2 frames allow 5 + 2 + 3 = 10 blocks.
nlohmann::json section_reply_schema(std::span<const std::string> frame_ids, uint32_t words) {
  return writing::section_schema_limited(frame_ids, section_block_limit(words, frame_ids.size()));
}

// Builds a function that lists what is wrong with a reply, with the content problems first and the
// language problems after them.
ReplyCheck<writing::SectionOutput> section_reply_check(
    const records::JobOptions& options, const std::unordered_set<std::string>& allowed_frame_ids,
    const text::TextIndex& numbers, bool translating, const text::Language& language,
    const LanguageJudge& judge) {
  const text::QuoteRule quotes =
      translating ? text::QuoteRule::without_quotes : text::QuoteRule::keep_quotes;
  // quotes is a local, so it is captured by value; a reference to it would dangle once this
  // function returns. The rest is captured by reference, so no argument may be a temporary that
  // ends before the check is last called.
  return [&options, &allowed_frame_ids, &numbers, quotes, &language,
          &judge](const writing::SectionOutput& reply) {
    std::vector<std::string> problems = text::section_output_problems(
        reply, options.brand_voice_avoid, allowed_frame_ids, numbers, quotes, language);
    // wrong_language_problems takes a list of parts, so the single section is wrapped in an array
    // of one.
    const std::array<WrittenPart, 1> part = {section_part(reply.heading, reply.blocks)};
    std::ranges::move(wrong_language_problems(judge, part), std::back_inserter(problems));
    return problems;
  };
}

std::vector<std::string> section_findings(const WriteRun& run,
                                          std::span<const writing::ArticleSection> sections,
                                          std::size_t index) {
  const std::string& keyword = run.inputs.outline.focus_keyword;
  // Looks at the headings before index, not at the section's own. If section 2 is the first whose
  // heading holds the keyword, sections 0 to 2 are not tested for it and section 3 onwards are.
  // For index 0 the range is empty and the answer is false.
  const bool earlier_holds_it =
      std::any_of(sections.begin(), sections.begin() + static_cast<std::ptrdiff_t>(index),
                  [&](const writing::ArticleSection& s) {
                    return text::contains_phrase_ci(s.heading, keyword);
                  });
  std::vector<std::string> findings = text::section_rule_findings(
      sections[index], keyword, earlier_holds_it ? text::CheckKeyword::yes : text::CheckKeyword::no,
      job_first_person(run.context.job.options), run.values.language);
  // Receives all the sections together with the index, not just the one being judged.
  std::vector<std::string> missing =
      text::verdicts_for_prompt(run.values.verdicts, sections, index, run.values.language);
  findings.insert(findings.end(), std::make_move_iterator(missing.begin()),
                  std::make_move_iterator(missing.end()));
  return findings;
}

// Gathers what a later pass needs, reading the words and allowed ids from the section's context
// and the frames from the outline.
std::expected<PassSection, jobs::StageError> pass_section(const WriteRun& run,
                                                          const WrittenSections& written,
                                                          std::size_t index) {
  const text::SectionContext& context = written.contexts[index];
  auto system = section_system_prompt(run.context.job.options, run.values, context.budget);
  if (!system) return std::unexpected(std::move(system.error()));
  PassSection setup;
  const SectionFrames refs =
      section_frames(run.inputs.outline.sections[index].frame_ids, run.inputs.frames);
  // refs holds pointers into the run's frames. The records are copied, so the setup owns its own
  // list and pass_section_inputs can lend it out.
  for (const media::FrameRecord* frame : refs) setup.frames.push_back(*frame);
  setup.frame_ids = collect_frame_ids(refs);
  // Two id lists with different sources: frame_ids comes from the outline and shapes the schema,
  // while allowed_ids comes from the context and is what the check accepts.
  setup.allowed_ids.insert(context.frame_ids.begin(), context.frame_ids.end());
  // Taking more elements than a span has is undefined, so the count is capped at the sections
  // written. Index 3 of 5 gives sections 0 to 2, and index 0 gives none.
  setup.earlier = text::previous_sections_tail(
      std::span(written.sections).first(std::min(index, written.sections.size())));
  setup.system = std::move(*system);
  return setup;
}

// Renders the prompt before anything is sent, so a template failure costs no model call.
CallOutcome<writing::SectionOutput> rewrite_call(StructuredStep step, const std::string& system,
                                                 const nlohmann::json& variables,
                                                 std::span<const std::string> frame_ids,
                                                 const SectionInputs& inputs) {
  auto prompt = prompts::render_prompt(step_settings(step).template_name, variables);
  if (!prompt) return std::unexpected(jobs::StageError::permanent(std::move(prompt.error())));
  // The reply is judged as it will be used: without the labels it copied
  // from the prompt (a "Quote (at 5000 ms): " label is no number to check).
  const ReplyCheck<writing::SectionOutput> check =
      section_reply_check(inputs.job.options, inputs.allowed_frame_ids, inputs.numbers,
                          inputs.translating, inputs.language, inputs.judge);
  auto answer = structured_call<writing::SectionOutput>(
      inputs.job.completer, section_call_spec(step, inputs.words), system, *prompt,
      section_reply_schema(frame_ids, inputs.words), [&check](const writing::SectionOutput& reply) {
        return check(text::strip_review_labels(reply));
      });
  // The answer can be an error, a result without an accepted reply, or an accepted reply. The
  // check above stripped labels for its own judgement and left the reply itself unchanged, so they
  // are stripped again from the one handed back.
  if (answer && answer->accepted) {
    answer->accepted->reply = text::strip_review_labels(std::move(answer->accepted->reply));
  }
  return answer;
}

// Compares frame ids as sets, so a frame shown twice counts once. If the section shows a, b and c,
// the schema offers a and b, and the reply shows a, the result is 1: b is missing, and c is not
// counted because it was not offered.
std::size_t figures_left_out(const writing::SectionOutput& reply,
                             const writing::ArticleSection& current,
                             std::span<const std::string> offered) {
  std::unordered_set<std::string> shown;
  for (const writing::Block& block : reply.blocks) {
    if (const auto* f = std::get_if<writing::Figure>(&block)) shown.insert(f->frame_id);
  }
  std::unordered_set<std::string> left_out;
  for (const writing::Block& block : current.blocks) {
    const auto* f = std::get_if<writing::Figure>(&block);
    if (f && !shown.contains(f->frame_id) &&
        std::ranges::find(offered, f->frame_id) != offered.end())
      left_out.insert(f->frame_id);
  }
  return left_out.size();
}

// The pointers lead into the caller's frames, so that storage must stay in place, without growing,
// while they are used.
std::vector<const media::FrameRecord*> frame_pointers(std::span<const media::FrameRecord> frames) {
  std::vector<const media::FrameRecord*> out;
  for (const media::FrameRecord& frame : frames) out.push_back(&frame);
  return out;
}

// The file is written under the section and the pass, the pair by which read_part finds it when
// the pass runs again.
std::expected<void, jobs::StageError> store_rewrite(const WriteRun& run, std::size_t index,
                                                    PartPass pass, writing::ArticleSection rewrite,
                                                    WrittenSections& written) {
  const writing::OutlineSection& section = run.inputs.outline.sections[index];
  if (auto stored = write_part(run.values.parts_folder, section, pass, rewrite); !stored) {
    return std::unexpected(jobs::StageError::permanent(stored.error().message()));
  }
  // The move comes after write_part, which still needs the full text. Writing first also keeps
  // memory from holding a rewrite that the disk lacks.
  written.sections[index] = std::move(rewrite);
  return {};
}

// The word count is the context's budget, the same number pass_section used for the system prompt,
// so prompt, schema and call settings agree on the length.
SectionInputs pass_section_inputs(const WriteRun& run, const WrittenSections& written,
                                  std::size_t index, const PassSection& setup) {
  const text::SectionContext& context = written.contexts[index];
  return SectionInputs{.job = {run.completer, run.context.job.options, run.notes},
                       .section = run.inputs.outline.sections[index],
                       .allowed_frame_ids = setup.allowed_ids,
                       .numbers = run.values.allowed_numbers,
                       .screen_terms = run.values.screen_terms,
                       .frames = run.inputs.frames,
                       .segments = run.inputs.segments,
                       .screen_text = context.screen_text,
                       .screen_lines = context.screen_lines,
                       .transcript = context.transcript,
                       .section_frames = setup.frames,
                       .earlier = setup.earlier,
                       .words = context.budget,
                       .translating = run.values.translating,
                       .language = run.values.language,
                       .judge = run.values.judge};
}

}  // namespace quillory::pipeline
