/*
 * Builds an article's fixed lists in two layers: first those the sections and verdicts give
 * without a model, then those drawn from one structured reply. The reply is worked on in place and
 * in order: near repeats are merged, a ground check drops unsupported items, and the rest becomes
 * blocks together with the first layer. The items as the model wrote them are compared at the end
 * with the text shown, so that losses are noted on a section. An unusable reply falls back to the
 * first layer, while a failed call ends the step.
 */
#include "pipeline/steps/extras.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pipeline/common/step_notes.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "pipeline/steps/system_text.hpp"
#include "prompts/render.hpp"
#include "prompts/system_prompt.hpp"
#include "text/removals.hpp"
#include "text/verdict_sections.hpp"
#include "util/log.hpp"
#include "writing/fixed_texts.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using records::ContentType;
using text::FixedLists;

// More than this share of items flagged (in percent) and the check is not
// trusted.
constexpr uint64_t kMostFlaggedPercent = 90;

// The sections, then the verdicts' statements: what every item must be
// backed by.
std::string ground_source(std::span<const writing::ArticleSection> sections,
                          std::span<const writing::Verdict> verdicts) {
  std::string source = text::join_record_texts(sections) + "\n\nPoints from the video:\n";
  for (std::size_t i = 0; i < verdicts.size(); ++i)
    source += (i ? "\n" : "") + verdicts[i].statement;
  return source;
}

// Removes the items the ground check says the material does not back,
// numbered from 1 across the twelve lists in order.
std::expected<void, StageError> drop_unsupported_items(
    Completer& completer, const records::JobOptions& options, writing::ExtrasReply& reply,
    std::span<const writing::ArticleSection> sections, std::span<const writing::Verdict> verdicts) {
  // An item's place in this flat copy, plus one, is the number the check reports it by, so the
  // removal loop below has to walk the lists in the same order.
  std::vector<std::string> items;
  for (const std::vector<std::string>* list : text::lists_of(reply))
    items.insert(items.end(), list->begin(), list->end());
  if (items.empty()) return {};
  auto checked = ground_check_call(ground_source(sections, verdicts), "", "", items,
                                   CallContext{completer, options}, Framing::no);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const text::SentenceNumbers& unsupported = checked->unsupported;
  // Multiplying instead of dividing keeps the share exact. Of 10 items, 9 flagged gives 900 > 900,
  // which is false, so the nine are dropped; 10 flagged gives 1000 > 900 and the reply stays
  // whole. A single flagged item (100 > 90) therefore stays too.
  if (unsupported.size() * 100 > items.size() * kMostFlaggedPercent) return {};
  // Never reset between lists: after a first list of two items, the second list starts at number
  // 3.
  uint64_t number = 0;
  for (std::vector<std::string>* list : text::lists_of(reply)) {
    std::vector<std::string> kept;
    for (std::string& item : *list) {
      // The increment has to run for dropped items as well, or every later number would be off.
      if (!unsupported.contains(++number)) kept.push_back(std::move(item));
    }
    *list = std::move(kept);
  }
  return {};
}

}  // namespace

std::expected<FixedLists, StageError> write_extras(
    Completer& completer, const records::JobOptions& options,
    std::span<const writing::ArticleSection> sections, std::span<const writing::Verdict> verdicts,
    const text::NameLists& names, text::Translating translating, std::string_view language,
    std::string_view product, const LanguageJudge& judge, StepNotes* notes) {
  const ContentType type = options.content_type;
  if (sections.empty() || (type == ContentType::seo && options.skip_review)) return FixedLists{};
  const writing::FixedTexts& texts = writing::fixed_texts(language);
  const text::CopiedVerdicts copied(verdicts, translating);
  // Built before any request, because the list article, the fallback and the full result all use
  // it.
  FixedLists without_model{{}, text::lists_without_model(type, sections, copied, texts)};
  // List articles show their headings at a glance and ask the model nothing.
  if (type == ContentType::listicle) return without_model;

  // The model sees the same sections and verdicts that the ground check later tests its items
  // against.
  const nlohmann::json values = {{"content_type", prompts::content_type_prompt_name(type)},
                                 {"first_person", options.first_person},
                                 {"sections", sections_for_prompt(sections)},
                                 {"points", writing::serialize_verdicts(verdicts)}};
  auto prompt = prompts::render_prompt("extras", values);
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto system = review_system_text(options, translating);
  if (!system) return std::unexpected(std::move(system.error()));
  // All items go to the judge as one part, so the language is judged over the whole reply and not
  // item by item.
  const ReplyCheck<writing::ExtrasReply> check = [&judge](const writing::ExtrasReply& reply) {
    const std::array<WrittenPart, 1> part = {lists_part(text::extras_items(reply))};
    return wrong_language_problems(judge, part);
  };
  auto answer =
      structured_call<writing::ExtrasReply>(completer, call_spec(StructuredStep::extras), *system,
                                            *prompt, writing::extras_schema(), check);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The outer result failed only if the call itself did; an empty `accepted` means the call worked
  // but gave no usable reply, which is not an error of the step.
  if (!answer->accepted) {
    util::get_logger(kExtrasLogTarget)
        ->warn("the fixed lists could not be made ({}); the article gets only what needs no model",
               answer->reasons);
    note_fallback(notes,
                  "Making the lists drawn from the article (such as what is needed, a recap)",
                  answer->why, "the article has only the lists made without the model");
    return without_model;
  }

  const text::FirstPerson first_person = job_first_person(options);
  writing::ExtrasReply& reply = answer->accepted->reply;
  // Has to be copied before the merge, which changes the reply in place: taken later, items
  // already merged away would never be noted as removed.
  const std::vector<std::string> written = text::extras_items(reply);
  // Merging first means the ground check counts only the surviving items, both in its numbering
  // and in the flagged share.
  text::merge_near_duplicate_items(reply, first_person, names, text::Language(language));
  auto checked = drop_unsupported_items(completer, options, reply, sections, verdicts);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Consumes both the reply and the model-free lists; after this only `written` and `lists` may be
  // read.
  FixedLists lists =
      text::fixed_lists_to_blocks(type, first_person, std::move(reply), copied, sections, texts,
                                  std::move(without_model), product, text::Language(language));
  note_extras_removals(written, sections, lists, text::Language(language));
  return lists;
}

void note_extras_removals(std::span<const std::string> written,
                          std::span<const writing::ArticleSection> body, text::FixedLists& lists,
                          const text::Language& language) {
  // The body counts as shown too, so an item dropped from the lists is not noted as lost when the
  // article's text still carries it.
  std::vector<std::string> shown = text::section_texts(lists.leading, language);
  std::ranges::move(text::section_texts(lists.trailing, language), std::back_inserter(shown));
  std::ranges::move(text::section_texts(body, language), std::back_inserter(shown));
  std::vector<text::Removal> lost;
  text::note_removed_pieces(
      lost,
      {"fixed_lists",
       "a near repeat of another item, unsupported by the article, or a list this "
       "kind of article does not show"},
      "extras", written, shown);
  if (lost.empty()) return;
  std::vector<writing::ArticleSection>& home =
      lists.trailing.empty() ? lists.leading : lists.trailing;
  // With both sides empty `home` is the empty leading list, and front() on it would be undefined.
  if (home.empty()) return;
  // Appended, so removals already noted on that section stay.
  std::ranges::move(lost, std::back_inserter(home.front().removals));
}

}  // namespace quillory::pipeline
