/*
 * Decides whether an excerpt is worth a model request, sends it with the screen text as a
 * structured call, and merges the reply into the excerpt. The two cheap tests come before any
 * prompt is rendered. The reply is never returned as it came: it passes through the merge first.
 */
#include "pipeline/write/transcript_fix.hpp"

#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "prompts/render.hpp"
#include "text/strings.hpp"
#include "text/term_context.hpp"
#include "text/transcript_fix.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

constexpr std::size_t kTermsChars = 1500;
constexpr uint64_t kFewestScreenWords = 2;

}  // namespace

std::string fix_screen_text(std::span<const media::FrameRecord> frames, int64_t from_ms,
                            int64_t to_ms) {
  return text::join_strings(text::screen_texts_in_range(frames, from_ms, to_ms), " | ");
}

std::expected<std::string, jobs::StageError> fix_transcript(
    Completer& completer, std::string_view excerpt, std::span<const media::FrameRecord> frames,
    int64_t from_ms, int64_t to_ms) {
  const std::string screen = fix_screen_text(frames, from_ms, to_ms);
  // The count is taken on the full joined text, before it is cut for the prompt. One frame showing
  // a single word gives 1 and no request; two such frames give 3 with the bar between them, which
  // is enough.
  if (util::count_words(screen) < kFewestScreenWords) return std::string(excerpt);
  if (util::unicode::trim(excerpt).empty()) return std::string(excerpt);

  const StepSettings& step = step_settings(StructuredStep::transcript_fix);
  auto prompt = prompts::render_prompt(
      step.template_name, {{"terms", util::take_chars(screen, kTermsChars)}, {"text", excerpt}});
  if (!prompt) return std::unexpected(jobs::StageError::permanent(std::move(prompt.error())));

  auto answer = structured_call<writing::TranscriptFix>(
      completer, transcript_fix_call_spec(excerpt), std::nullopt, *prompt,
      writing::transcript_fix_schema(), no_check<writing::TranscriptFix>);
  // Two kinds of failure are kept apart: a call that failed is passed on as an error, while an
  // answer that was not accepted only costs the fix.
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) return std::string(excerpt);
  // The merge is given all the frames passed in, not only those in the time range that supplied
  // the prompt's terms.
  return text::merge_transcript_fix(excerpt, answer->accepted->reply.text, frames);
}

}  // namespace quillory::pipeline
