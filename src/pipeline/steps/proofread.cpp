/*
 * Applies two passes to an article's texts, direct repairs and then corrections from the model.
 * Collecting the texts and editing them all go through one visitor, so a text's position in that
 * walk is its id in the batches, in the prompt and when corrections are applied. Batches carry
 * only ids and look the texts up in one shared list, which the parallel calls read but do not
 * change. The article is edited only before the requests start and after the last has returned, so
 * the ids still fit.
 */
#include "pipeline/steps/proofread.hpp"

#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/common/step_notes.hpp"
#include "prompts/languages.hpp"
#include "prompts/render.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using Batch = std::vector<uint64_t>;

constexpr uint64_t kBatchWords = 1800;

// Ids in order; a batch closes before a text that would take it past the
// word limit, so a longer text stands alone, and a text without words joins
// none.
std::vector<Batch> cut_batches(std::span<const std::string> texts) {
  std::vector<Batch> batches;
  Batch current;
  uint64_t total = 0;
  for (uint64_t id = 0; id < texts.size(); ++id) {
    const uint64_t words = util::count_words(texts[id]);
    // Texts of 1000, 700 and 200 words: the first two make 1700, and 1700 + 200 = 1900 passes
    // 1800, so the third opens a new batch; a total of exactly 1800 still fits. The emptiness test
    // lets a 2500-word text in as the first of its batch without pushing an empty batch ahead of
    // it.
    if (!current.empty() && total + words > kBatchWords) {
      batches.push_back(std::move(current));
      // A moved-from vector has an unspecified content, so it is cleared before it is filled
      // again.
      current.clear();
      total = 0;
    }
    // The skipped text still uses up its id, because the loop counter moves on; later texts keep
    // their place in the walk.
    if (words == 0) continue;
    current.push_back(id);
    total += words;
  }
  // The loop pushes a batch only when a further text overflows it, so the last one is still open
  // here.
  if (!current.empty()) batches.push_back(std::move(current));
  return batches;
}

using BatchCorrections = std::expected<std::vector<writing::Correction>, StageError>;

// One batch's corrections; none when its reply stays unusable (a warning).
BatchCorrections ask_batch(Completer& completer, const Batch& batch,
                           std::span<const std::string> texts, const std::string& language,
                           StepNotes* notes) {
  auto prompt = prompts::render_prompt(
      "proofread", {{"language", language}, {"items", proofread_items(batch, texts)}});
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto answer = structured_call<writing::ProofreadReply>(
      completer, call_spec(StructuredStep::proofread), std::nullopt, *prompt,
      writing::proofread_schema(), no_check<writing::ProofreadReply>);
  // Two levels of failure: an error of the call itself ends the whole step, while a call that came
  // back without an accepted reply costs only this batch.
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    util::get_logger(kProofreadLogTarget)
        ->warn("the proofreading gave no usable answer ({}); the text stays as it is",
               answer->reasons);
    note_fallback(notes, "The proofreading of part of the article", answer->why,
                  "spelling and typing mistakes in it may remain");
    // An empty list rather than an error, so that ask_corrections goes on joining the other
    // batches.
    return std::vector<writing::Correction>{};
  }
  return std::move(answer->accepted->reply.corrections);
}

// The model's corrections for every batch, the batches side by side, in
// batch and reply order and unfiltered; the first error in batch order.
BatchCorrections ask_corrections(Completer& completer, std::span<const std::string> texts,
                                 const std::string& language, StepNotes* notes) {
  const std::vector<Batch> batches = cut_batches(texts);
  std::vector<BatchCorrections> asked = side_by_side<BatchCorrections>(
      batches.size(), completer.most_at_once(step_settings(StructuredStep::proofread).route),
      [&](std::size_t i) { return ask_batch(completer, batches[i], texts, language, notes); });
  std::vector<writing::Correction> corrections;
  // Joining starts when all batches are back. One failed batch discards the corrections of the
  // others too, as none has been applied yet.
  for (BatchCorrections& got : asked) {
    if (!got) return std::unexpected(std::move(got.error()));
    corrections.insert(corrections.end(), std::make_move_iterator(got->begin()),
                       std::make_move_iterator(got->end()));
  }
  return corrections;
}

}  // namespace

void for_each_article_text(writing::Article& article,
                           const std::function<void(std::string&)>& visit) {
  // Pointers, because a list of the strings themselves would hold copies and the visitor's edits
  // would miss the article.
  for (std::string* field : {&article.title, &article.summary, &article.intro, &article.conclusion,
                             &article.seo.meta_description})
    visit(*field);
  for (writing::FaqItem& item : article.faq) {
    visit(item.question);
    visit(item.answer);
  }
  for (writing::ArticleSection& section : article.sections) {
    visit(section.heading);
    for (writing::Block& block : section.blocks) {
      if (auto* paragraph = std::get_if<writing::Paragraph>(&block)) {
        visit(paragraph->text);
      } else if (auto* heading = std::get_if<writing::Heading>(&block)) {
        visit(heading->text);
      } else if (auto* list = std::get_if<writing::List>(&block)) {
        for (std::string& item : list->items) visit(item);
      }
    }
  }
}

json proofread_items(std::span<const uint64_t> batch, std::span<const std::string> texts) {
  json items = json::array();
  // The id is sent along because a batch need not start at 0 and may have gaps: the batch {3, 5}
  // gives items with ids 3 and 5.
  for (uint64_t id : batch) items.push_back({{"id", id}, {"text", texts[id]}});
  return items;
}

std::expected<uint64_t, StageError> proofread_article(Completer& completer,
                                                      const records::JobOptions& options,
                                                      writing::Article& article, StepNotes* notes) {
  const text::Language language(article.language);
  uint64_t changes = 0;
  // Comes before the collecting, so that the model is shown the repaired text, the same one its
  // corrections are later applied to.
  for_each_article_text(article,
                        [&](std::string& text) { fix_spacing_counting(language, changes, text); });
  if (options.skip_review) return changes;

  std::vector<std::string> texts;
  for_each_article_text(article, [&](std::string& text) { collect_text(texts, text); });
  auto corrections =
      ask_corrections(completer, texts, prompts::language_name(article.language), notes);
  if (!corrections) return std::unexpected(std::move(corrections.error()));

  // The second walk counts from 0 again, so each text meets the number it had when it was
  // collected.
  uint64_t index = 0;
  for_each_article_text(article, [&](std::string& text) {
    apply_corrections_counting(*corrections, index, changes, text);
  });
  // `changes` runs on from the first pass, so the logged number covers both passes.
  util::get_logger(kProofreadLogTarget)->info("proofreading: {} correction(s) applied", changes);
  return changes;
}

}  // namespace quillory::pipeline
