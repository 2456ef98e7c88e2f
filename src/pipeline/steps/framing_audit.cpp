/*
 * Lets the model rewrite an article's title, summary, intro, conclusion, meta texts and FAQ, and
 * takes the rewrite only if it brings no unknown number and no more rule findings than before. The
 * rewrite is built on a copy, from which two further checks then cut sentences that merely repeat
 * earlier text. The real article is replaced as the last step, so an error or a refusal on the way
 * leaves it as it was. The sections serve as the source to check against and are not changed.
 */
#include "pipeline/steps/framing_audit.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>
#include <variant>

#include "pipeline/common/side_by_side.hpp"
#include "pipeline/common/stage_helpers.hpp"
#include "pipeline/steps/faq.hpp"
#include "pipeline/steps/ground_check.hpp"
#include "prompts/render.hpp"
#include "prompts/system_prompt.hpp"
#include "text/block_texts.hpp"
#include "text/filters.hpp"
#include "text/framing.hpp"
#include "text/headings.hpp"
#include "text/numbers.hpp"
#include "text/sentences.hpp"
#include "text/strings.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::Article;
using writing::FaqItem;
using writing::IntroConclusionReply;
namespace unicode = util::unicode;

constexpr std::string_view kBlankFraming = "title, intro and conclusion must all be filled in";
constexpr std::size_t kMostFaqItems = 5;
// A field of one sentence is left alone without a call, since cutting its only sentence would
// empty it.
constexpr std::size_t kFewestCheckedSentences = 2;
// The fewest words an intro may be left with after repeats are cut; below that, the untrimmed text
// stays. The conclusion has its own, lower floor.
constexpr uint64_t kFewestIntroWords = 45;
constexpr uint64_t kFewestConclusionWords = 35;

// The rules' findings of an article, with the flags the job gives.
std::vector<std::string> findings_of(const Article& article, std::string_view focus_keyword,
                                     const records::JobOptions& options) {
  const records::ContentType type = options.content_type;
  const bool seo = type != records::ContentType::course && type != records::ContentType::podcast &&
                   type != records::ContentType::interview;
  return text::framing_findings(article, focus_keyword,
                                seo ? text::CheckSeo::yes : text::CheckSeo::no,
                                job_first_person(options));
}

// The FAQ goes in with its answers, unlike in the FAQ step's prompt, because here the model may
// replace the whole list.
json audit_prompt_values(const Article& article, std::string_view focus_keyword,
                         const std::vector<std::string>& findings, records::ContentType type) {
  json faq = json::array();
  for (const FaqItem& item : article.faq)
    faq.push_back({{"question", item.question}, {"answer", item.answer}});
  json sections = json::array();
  for (const writing::ArticleSection& s : article.sections)
    sections.push_back({{"heading", s.heading}, {"text", text::join_flattened_texts(s)}});
  return {{"title", article.title},
          {"summary", article.summary},
          {"intro", article.intro},
          {"conclusion", article.conclusion},
          {"meta_title", article.seo.meta_title},
          {"meta_description", article.seo.meta_description},
          {"faq", std::move(faq)},
          {"findings", findings},
          {"sections", std::move(sections)},
          {"focus_keyword", focus_keyword},
          {"content_type", prompts::content_type_prompt_name(type)}};
}

std::vector<std::string> check_filled(const IntroConclusionReply& reply) {
  // The first blank field gives the one message, which names all three. A blank summary or meta
  // text is no problem here, as candidate_of then keeps the old one.
  for (const std::string* field : {&reply.title, &reply.intro, &reply.conclusion}) {
    if (unicode::trim(*field).empty()) return {std::string(kBlankFraming)};
  }
  return {};
}

// Every number of the new summary, intro and conclusion is one a section's
// text or the old framing gives.
bool numbers_are_known(const Article& article, const IntroConclusionReply& reply) {
  const text::Language language(article.language);
  text::NumberSet known;
  for (const writing::ArticleSection& section : article.sections) {
    for (std::string_view text : text::flatten_text_lists(section.blocks))
      known.add_text(text, language);
  }
  // The old framing counts as a source too, so a number that stood only in the old intro may stay.
  // If the sections give 42 and the old intro 7, a new intro may use both, but 45 refuses the
  // whole reply.
  known.add_text(article.summary + ' ' + article.intro + ' ' + article.conclusion, language);
  return text::unknown_numbers(reply.summary + ' ' + reply.intro + ' ' + reply.conclusion, known,
                               language)
      .empty();
}

// Tested after the clean-up, so a text that was polished away to nothing leaves the old one in
// place.
void set_if_filled(std::string& field, std::string value) {
  if (!value.empty()) field = std::move(value);
}

// The article with the reply's fields that survive their clean-up, and
// its FAQ when any item does.
Article candidate_of(const Article& article, IntroConclusionReply reply) {
  // Starting from a full copy makes the old value the default for each field the reply leaves
  // blank.
  Article candidate = article;
  const text::Language language(article.language);
  if (!unicode::trim(reply.title).empty())
    candidate.title = text::strip_lead_in_label(reply.title, language);
  set_if_filled(candidate.summary, polish_text(reply.summary));
  set_if_filled(candidate.intro, polish_text(reply.intro));
  set_if_filled(candidate.conclusion, polish_text(reply.conclusion));
  if (!unicode::trim(reply.meta_title).empty())
    candidate.seo.meta_title = text::strip_lead_in_label(reply.meta_title, language);
  set_if_filled(candidate.seo.meta_description, std::string(unicode::trim(reply.meta_description)));

  std::vector<FaqItem> faq = keep_clean_faq_items(std::move(reply.faq), language);
  util::get_logger(kAuditLogTarget)
      ->info("framing audit: the model wrote {} FAQ item(s); the article had {}", faq.size(),
             article.faq.size());
  // The reply's list replaces the old one as a whole, without merging; if no item survives, the
  // old FAQ stays. The min matters because resize would otherwise pad a shorter list with empty
  // items up to five.
  if (!faq.empty()) {
    faq.resize(std::min(faq.size(), kMostFaqItems));
    candidate.faq = std::move(faq);
  }
  // The intro goes first, so the conclusion is compared with the intro as it will stand. The other
  // way round, a conclusion sentence could be dropped for repeating an intro sentence that is
  // itself about to go.
  candidate.intro =
      text::drop_repeated_framing_sentences(candidate.intro, {candidate.summary}, language);
  candidate.conclusion = text::drop_repeated_framing_sentences(
      candidate.conclusion, {candidate.summary, candidate.intro}, language);
  return candidate;
}

// Read by both checks while they may be running together. The texts are owned copies, so changes
// to the candidate's intro and conclusion cannot reach them.
struct GroundInput {
  std::string source;       // the candidate's sections as plain text
  std::string brief;        // the job's extra instructions
  text::Language language;  // the article's, whose rules cut its sentences
};

// The field without the sentences the check lists as repeated only, when
// enough of it is left; else the field as it is.
std::expected<void, StageError> trim_repeats(Completer& completer,
                                             const records::JobOptions& options,
                                             const GroundInput& input, std::string_view earlier,
                                             uint64_t fewest_words, std::string& field) {
  // Cut by the article's language; the position of a sentence in this list is how the check's
  // answer refers to it.
  const std::vector<std::string> sentences = text::split_sentences(field, input.language);
  if (sentences.size() < kFewestCheckedSentences) return {};
  auto checked = ground_check_call(input.source, input.brief, earlier, sentences,
                                   CallContext{completer, options}, Framing::no);
  if (!checked) return std::unexpected(std::move(checked.error()));
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    // The check numbers sentences from 1, while the list counts from 0.
    const uint64_t number = i + 1;
    // Flagged sentences that are also unsupported are kept, because only repeats are cut here.
    // With 2 and 3 flagged and 3 unsupported, sentence 2 alone goes.
    const bool repeated_only =
        checked->flagged.contains(number) && !checked->unsupported.contains(number);
    if (!repeated_only) kept.push_back(sentences[i]);
  }
  // With nothing to cut, the field keeps its exact text instead of being split and joined again.
  if (kept.size() == sentences.size()) return {};
  std::string text = text::join_sentences(kept);
  const uint64_t words = util::count_words(text);
  // Both limits must hold: the fixed floor, and at least half of the old words. An intro of 100
  // words cut to 48 clears the floor of 45, but 96 is under 100, so it stays uncut; cut to 60, it
  // is taken.
  if (words >= fewest_words && 2 * words >= util::count_words(field)) field = std::move(text);
  return {};
}

}  // namespace

// Much looser than accept_faq_items: an item goes only when its question or answer is empty after
// the clean-up. Length, backing by the article and repeats are not looked at.
std::vector<FaqItem> keep_clean_faq_items(std::vector<FaqItem> items,
                                          const text::Language& language) {
  std::vector<FaqItem> kept;
  for (FaqItem& item : items) {
    std::string question = text::clean_heading(item.question);
    std::string answer = text::drop_meta_sentences(text::clean_faq_answer(item.answer, language));
    if (!question.empty() && !answer.empty())
      kept.push_back({std::move(question), std::move(answer)});
  }
  return kept;
}

// Has three outcomes: an error when the prompt or the call fails, an empty optional when the
// rewrite is refused, and otherwise a changed copy that has not yet been trimmed of repeats.
std::expected<std::optional<Article>, StageError> audit_framing_candidate(
    Completer& completer, const records::JobOptions& options, const Article& article,
    std::string_view focus_keyword, const std::string& system) {
  // Used twice: shown to the model as what to mend, and kept as the measure the candidate is held
  // to.
  const std::vector<std::string> before = findings_of(article, focus_keyword, options);
  auto prompt = prompts::render_prompt(
      "audit_framing", audit_prompt_values(article, focus_keyword, before, options.content_type));
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto answer = structured_call<IntroConclusionReply>(
      completer, call_spec(StructuredStep::audit_framing), system, *prompt,
      writing::article_meta_schema(), check_filled);
  if (!answer) return std::unexpected(std::move(answer.error()));
  const std::optional<CallResult<IntroConclusionReply>>& accepted = answer->accepted;
  // A reply that came back with problems still listed is refused as well. The order matters, as
  // the later tests read through `accepted`.
  if (!accepted || !accepted->problems.empty() || !numbers_are_known(article, accepted->reply))
    return std::nullopt;

  // Moved through `answer` because `accepted` is a const reference; the reply must not be read
  // after this.
  Article candidate = candidate_of(article, std::move(answer->accepted->reply));
  // Compared after the clean-up, and by count only: with 3 findings before, a candidate with 3
  // passes and one with 4 is refused.
  if (findings_of(candidate, focus_keyword, options).size() > before.size()) return std::nullopt;
  return candidate;
}

std::expected<void, StageError> trim_audited_repeats(Completer& completer,
                                                     const records::JobOptions& options,
                                                     Article& candidate) {
  // Both earlier texts are taken before the intro is trimmed, so the two
  // checks need not wait for each other.
  const GroundInput input{text::article_body_text(candidate),
                          options.extra_instructions.value_or(""),
                          text::Language(candidate.language)};
  // A copy, not a view: the first task may be rewriting candidate.intro while the second still
  // reads this text.
  const std::string before_conclusion = candidate.summary + ' ' + candidate.intro;
  // Each task writes a different field, and neither reads the field the other writes, so they need
  // no lock.
  auto [intro, conclusion] = both_at_once(
      completer.most_at_once(step_settings(StructuredStep::ground_check).route),
      [&] {
        return trim_repeats(completer, options, input, candidate.summary, kFewestIntroWords,
                            candidate.intro);
      },
      [&] {
        return trim_repeats(completer, options, input, before_conclusion, kFewestConclusionWords,
                            candidate.conclusion);
      });
  // When both fail, the intro's error is returned. The other field may already be trimmed by then,
  // so after an error the candidate should be thrown away.
  if (!intro) return std::unexpected(std::move(intro.error()));
  if (!conclusion) return std::unexpected(std::move(conclusion.error()));
  return {};
}

std::expected<bool, StageError> audit_framing_call(Completer& completer,
                                                   const records::JobOptions& options,
                                                   Article& article, std::string_view focus_keyword,
                                                   const std::string& system) {
  auto candidate = audit_framing_candidate(completer, options, article, focus_keyword, system);
  if (!candidate) return std::unexpected(std::move(candidate.error()));
  // The outer layer was the error; an empty inner one means the rewrite was refused, which is
  // reported as false and not as a failure.
  if (!*candidate) return false;
  if (auto trimmed = trim_audited_repeats(completer, options, **candidate); !trimmed)
    return std::unexpected(std::move(trimmed.error()));
  // Nothing after this can fail, so the article changes either completely or not at all.
  article = std::move(**candidate);
  return true;
}

}  // namespace quillory::pipeline
