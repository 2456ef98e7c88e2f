/*
 * Puts a section's blocks through two quote filters, the one without a request first: an overlap
 * test on word trigrams, then a model call for the quotes it lets by. Blocks that stay are moved
 * one by one into a new list, which is handed out only when no call failed.
 */
#include "pipeline/steps/quote_check.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <variant>

#include "pipeline/common/step_notes.hpp"
#include "prompts/render.hpp"
#include "text/keys.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;

// At least half of the quote's trigrams were on screen.
bool mostly_screen_text(std::string_view quote, const text::WordSet& screen_trigrams) {
  const text::WordSet trigrams = text::word_trigrams(quote);
  // With 5 trigrams, 3 shared ones drop the quote (6 >= 5) and 2 do not (4 < 5). Without the
  // emptiness test a quote of no trigrams would pass as 0 >= 0 and be dropped unasked.
  return !trigrams.empty() && 2 * text::shared_count(trigrams, screen_trigrams) >= trigrams.size();
}

// Whether the model lets the quote stay; an unusable answer keeps it.
std::expected<bool, StageError> model_keeps_quote(const text::Quote& quote,
                                                  const CallContext& context,
                                                  std::string_view heading) {
  auto prompt = prompts::render_prompt(step_settings(StructuredStep::quote_check).template_name,
                                       json{{"text", quote.text}, {"heading", heading}});
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto answer = structured_call<writing::QuoteReply>(
      context.completer, call_spec(StructuredStep::quote_check), std::nullopt, *prompt,
      writing::quote_check_schema(), no_check<writing::QuoteReply>);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Only an accepted reply can remove a quote here; its `complete` is the decision as it stands.
  if (answer->accepted) return answer->accepted->reply.complete;
  note_fallback(context.notes, fmt::format("The quote check of section \u201c{}\u201d", heading),
                answer->why, "its quotes are kept unchecked");
  return true;
}

}  // namespace

std::expected<std::vector<text::Block>, StageError> check_section_quotes(
    std::vector<text::Block> blocks, const CallContext& context,
    const text::WordSet& screen_trigrams, std::string_view heading) {
  std::vector<text::Block> kept;
  kept.reserve(blocks.size());
  for (text::Block& block : blocks) {
    if (const auto* quote = std::get_if<text::Quote>(&block)) {
      if (mostly_screen_text(quote->text, screen_trigrams)) continue;
      auto keep = model_keeps_quote(*quote, context, heading);
      if (!keep) return std::unexpected(std::move(keep.error()));
      if (!*keep) continue;
    }
    // `quote` points into `block`, so the move has to wait until both tests are done with it.
    kept.push_back(std::move(block));
  }
  return kept;
}

}  // namespace quillory::pipeline
