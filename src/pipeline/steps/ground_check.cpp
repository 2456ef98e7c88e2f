/*
 * Renders the check's prompt, puts it to the model as one structured call and turns the sentence
 * numbers of the reply into the sets a caller acts on. A prompt that does not render or an error
 * of the call itself goes back as an error, while a reply that cannot be used becomes a normal
 * result carrying its cause. Nothing is kept between calls.
 */
#include "pipeline/steps/ground_check.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "prompts/render.hpp"
#include "util/log.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;

// The numbers of `list` within 1 … count, into `out`.
void insert_valid(const std::vector<uint64_t>& list, size_t count, text::SentenceNumbers& out) {
  for (uint64_t n : list) {
    // The numbers come from the model, so 0 or one past the end is dropped without a word: of 0, 2
    // and 6 for five sentences, 2 stays. Callers use the numbers as positions and compare the
    // set's size with the sentence count, so both rely on this range.
    if (n >= 1 && n <= count) out.insert(n);
  }
}

}  // namespace

std::expected<GroundResult, StageError> ground_check_call(
    std::string_view source, std::string_view brief, std::string_view earlier,
    std::span<const std::string> sentences, const CallContext& context, Framing framing) {
  if (sentences.empty()) return GroundResult{};
  const json values = {{"source", source},
                       {"brief", brief},
                       {"framing", framing == Framing::yes},
                       {"earlier", earlier},
                       {"sentences", json(sentences)}};
  auto prompt =
      prompts::render_prompt(step_settings(StructuredStep::ground_check).template_name, values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));

  auto answer = structured_call<writing::GroundReply>(
      context.completer, call_spec(StructuredStep::ground_check), std::nullopt, *prompt,
      writing::ground_schema(), no_check<writing::GroundReply>);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    util::get_logger(kGroundLogTarget)
        ->warn("fact check gave no usable answer ({}); keeping the text", answer->reasons);
    return GroundResult{.flagged = {}, .unsupported = {}, .miss = answer->why};
  }
  const writing::GroundReply& reply = answer->accepted->reply;
  GroundResult ground;
  insert_valid(reply.unsupported, sentences.size(), ground.unsupported);
  // Starting from the unsupported set keeps flagged a superset of it. With three sentences,
  // unsupported 1 and repeated 1, 3 and 9, flagged becomes 1 and 3; with Framing::yes it stays at
  // 1, whatever the reply lists as repeated.
  ground.flagged = ground.unsupported;
  if (framing == Framing::no) insert_valid(reply.repeated, sentences.size(), ground.flagged);
  return ground;
}

}  // namespace quillory::pipeline
