/*
 * Tops up an article's question list from one model call, split into an asking half and a taking
 * half so that other work can run between them. The asking half renders the prompt and returns the
 * reply's items unfiltered. The taking half cleans and filters those items against the article as
 * it then stands, records what is left out, and appends the rest. Both halves work out the skip
 * rule and the number wanted afresh, since the article may have gained entries in between.
 */
#include "pipeline/steps/faq.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>
#include <variant>

#include "pipeline/common/step_notes.hpp"
#include "pipeline/steps/system_text.hpp"
#include "prompts/render.hpp"
#include "text/filters.hpp"
#include "text/headings.hpp"
#include "text/keys.hpp"
#include "text/removals.hpp"
#include "text/sentences.hpp"
#include "text/verdict_sections.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/replies.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

using jobs::StageError;
using nlohmann::json;
using writing::FaqItem;

constexpr std::size_t kFaqSize = 5;
// The step runs with at most two entries present, so kFaqSize minus the entries lies between 3 and
// 5 and the unsigned subtraction cannot wrap.
constexpr std::size_t kMostExisting = 2;
// Spares to make up for refused items: an article with two entries wants 3 and asks for 5.
constexpr std::size_t kAskedBeyondWanted = 2;
// Question floors in util::count_words words; a Korean word carries its
// particles and endings ("가격은 얼마인가요?" is two words).
constexpr uint64_t kMinQuestionWords = 3;
constexpr uint64_t kMinKoreanQuestionWords = 2;
// The bound is inclusive. Two questions of four words each that share three have a union of 5, and
// 3 / 5 = 0.6 counts as a repeat.
constexpr double kRepeatedQuestion = 0.6;
constexpr uint64_t kMinAnswerWords = 5;
constexpr double kMinContainment = 0.7;

// Must be asked before the number wanted is computed: the size test here is what keeps that
// subtraction from going below zero.
bool skips_faq(const records::JobOptions& options, const writing::Article& article) {
  return options.content_type == records::ContentType::podcast ||
         options.content_type == records::ContentType::interview || options.skip_review ||
         article.faq.size() > kMostExisting;
}

// Title, summary, intro, the sections' texts and conclusion, one space apart:
// what an answer must be drawn from.
std::string article_text(const writing::Article& article) {
  return article.title + ' ' + article.summary + ' ' + article.intro + ' ' +
         text::join_record_texts(article.sections) + ' ' + article.conclusion;
}

// `wanted` is the true shortfall; the spares are added here, so callers must not add them too.
json faq_prompt_values(const writing::Article& article, std::size_t wanted, bool first_person) {
  json existing = json::array();
  // Only the questions are listed, without their answers, because repeats are judged on questions
  // alone.
  for (const FaqItem& item : article.faq) existing.push_back(item.question);
  return {{"wanted", wanted + kAskedBeyondWanted},
          {"first_person", first_person},
          {"existing", std::move(existing)},
          {"title", article.title},
          {"summary", article.summary},
          {"intro", article.intro},
          {"conclusion", article.conclusion},
          {"sections", sections_for_prompt(article.sections)}};
}

// The distinct words of a question in util::count_words units, lower-cased
// and without their punctuation: a word of a script written without spaces
// counts at any length ("这款", "吗"), any other from three characters.
text::WordSet question_words(std::string_view question) {
  text::WordSet out;
  for (std::string_view word : util::text_words(question)) {
    // The length is measured on the key, not on the raw word, so punctuation does not help a short
    // word over the limit. A word that is punctuation only gives an empty key and is dropped.
    std::string core = text::compact_match_key(word);
    // One character of a script written without spaces is enough to keep the whole word, also when
    // it is mixed with other letters.
    const bool spaceless = std::ranges::any_of(util::unicode::scalars(core), [](auto c) {
      return util::unicode::is_written_without_spaces(c.value);
    });
    if (spaceless || util::unicode::char_count(core) >= 3) out.insert(std::move(core));
  }
  return out;
}

// Whether the two word sets share at least 0.6 of their union.
bool near_repeat(const text::WordSet& a, const text::WordSet& b) {
  const std::size_t shared = text::shared_count(a, b);
  // Shared words are in both sizes, so they are taken off once: sets of 5 and 4 with 3 in common
  // unite to 6.
  const std::size_t united = a.size() + b.size() - shared;
  // Two empty sets are not a repeat, and the test comes first so that the division never has a
  // zero below it.
  return united > 0 &&
         static_cast<double>(shared) / static_cast<double>(united) >= kRepeatedQuestion;
}

// The candidate's word set comes ready-made because it is compared with two lists; the sets of the
// asked questions are built again on each call.
bool repeats_question(std::span<const FaqItem> asked, const text::WordSet& question) {
  return std::ranges::any_of(asked, [&](const FaqItem& item) {
    return near_repeat(question_words(item.question), question);
  });
}

// Gives two fields per item, question then answer, both under the same label, so that a refused
// item can be recorded with both its texts.
std::vector<text::FramingField> faq_fields(std::span<const FaqItem> items) {
  std::vector<text::FramingField> out;
  for (const FaqItem& item : items) {
    out.push_back({"faq", item.question});
    out.push_back({"faq", item.answer});
  }
  return out;
}

// What the FAQ step's reply gave and the article does not take: the
// items the rules refused, and those past the number asked for.
void note_faq_removals(writing::Article& article, std::span<const FaqItem> written,
                       std::span<const FaqItem> accepted, std::size_t added) {
  // The removals live in the optional generation record, which is created here if the article has
  // none, even when nothing turns out to be removed.
  if (!article.generation) article.generation.emplace();
  std::vector<writing::Removal>& record = article.generation->removals;
  const text::Language language(article.language);
  // Two comparisons keep the reasons apart: written against accepted, then accepted against the
  // part added. With 5 written, 4 accepted and 3 added, one item falls under each reason. `added`
  // must not exceed the accepted count, or first() is out of range.
  text::note_removed_fields(record,
                            {"write_faq",
                             "the question is short, asked already or in the first person, or the "
                             "answer is not backed by the article"},
                            faq_fields(written), faq_fields(accepted), language);
  text::note_removed_fields(
      record,
      {"write_faq",
       "the FAQ holds five questions, and the step asks for spares in case some are refused"},
      faq_fields(accepted), faq_fields(accepted.first(added)), language);
}

}  // namespace

text::FirstPerson job_first_person(const records::JobOptions& options) {
  return options.first_person ? text::FirstPerson::allowed : text::FirstPerson::not_allowed;
}

json sections_for_prompt(std::span<const writing::ArticleSection> sections) {
  json out = json::array();
  for (const writing::ArticleSection& section : sections)
    out.push_back({{"heading", section.heading}, {"text", text::section_text_lines(section)}});
  return out;
}

// Each item is cleaned before it is tested, so the word counts and the containment are measured on
// the text that would be stored. The first failed test drops the item, and nothing is repaired
// here.
std::vector<FaqItem> accept_faq_items(std::vector<FaqItem> items, std::span<const FaqItem> existing,
                                      std::string_view article_text, text::FirstPerson first_person,
                                      const text::Language& language) {
  std::vector<FaqItem> accepted;
  for (FaqItem& item : items) {
    std::string question = util::collapse_white_space(item.question);
    std::string answer = text::drop_meta_sentences(text::clean_faq_answer(item.answer, language));
    // Either side in the first person is enough to lose the whole item; when the job allows first
    // person, neither is looked at.
    if (first_person == text::FirstPerson::not_allowed &&
        (text::is_first_person(question, language) || text::is_first_person(answer, language)))
      continue;
    if (text::is_untested_remark(answer)) continue;
    const uint64_t fewest_words =
        language.code() == "ko" ? kMinKoreanQuestionWords : kMinQuestionWords;
    if (util::count_words(question) < fewest_words || !text::ends_with_question_mark(question))
      continue;
    // An answer that the clean-up emptied has no words and gets no further than this.
    if (util::count_words(answer) < kMinAnswerWords) continue;
    // Measures how much of the answer is in the article, not the reverse, so a short answer to a
    // long article can still pass.
    if (text::text_containment(answer, article_text) < kMinContainment) continue;
    const text::WordSet words = question_words(question);
    // Checking the accepted items too means that of two similar questions in one reply, the
    // earlier one wins.
    if (repeats_question(existing, words) || repeats_question(accepted, words)) continue;
    accepted.push_back({std::move(question), std::move(answer)});
  }
  return accepted;
}

std::expected<AskedFaq, StageError> ask_faq_items(Completer& completer,
                                                  const records::JobOptions& options,
                                                  const writing::Article& article,
                                                  text::Translating translating,
                                                  const LanguageJudge& judge, StepNotes* notes) {
  // Tested before the prompt is rendered, so a skipped article cannot fail on a template; `asked`
  // stays false.
  if (skips_faq(options, article)) return AskedFaq{};
  const std::size_t wanted = kFaqSize - article.faq.size();
  auto prompt =
      prompts::render_prompt("faq", faq_prompt_values(article, wanted, options.first_person));
  // A render error is wrapped as permanent here, while the system text's error already is a
  // StageError and is passed on as it is.
  if (!prompt) return std::unexpected(StageError::permanent(prompt.error()));
  auto system = review_system_text(options, translating);
  if (!system) return std::unexpected(std::move(system.error()));

  // Holds the judge by reference, which is enough because the check is used only during the call
  // below.
  const ReplyCheck<writing::FaqReply> check = [&judge](const writing::FaqReply& reply) {
    const std::array<WrittenPart, 1> part = {faq_part(reply.faq)};
    return wrong_language_problems(judge, part);
  };
  auto answer = structured_call<writing::FaqReply>(completer, call_spec(StructuredStep::faq),
                                                   *system, *prompt, writing::faq_schema(), check);
  // Two layers of failure: an error here ends the step, while a call that worked but gave no
  // accepted reply is only warned about below.
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    util::get_logger(kFaqLogTarget)
        ->warn("the questions could not be made ({}); the FAQ stays as it is", answer->reasons);
    note_fallback(notes, "Adding questions to the FAQ", answer->why,
                  "the FAQ holds only what was written before it");
    // `asked` is true with no items, which tells a failed attempt from a skipped one;
    // add_faq_items does nothing for either.
    return AskedFaq{.asked = true, .items = std::nullopt};
  }
  return AskedFaq{.asked = true, .items = std::move(answer->accepted->reply.faq)};
}

void add_faq_items(const records::JobOptions& options, writing::Article& article, AskedFaq asked) {
  // The skip rule is tested again on the current article: if it had one entry when asked and has
  // three now, the whole reply is left unused.
  if (!asked.items || skips_faq(options, article)) return;
  const std::size_t wanted = kFaqSize - article.faq.size();
  const text::Language language(article.language);
  // The items are copied in, not moved, because the removal notes below compare the original reply
  // with what was accepted.
  std::vector<FaqItem> accepted = accept_faq_items(*asked.items, article.faq, article_text(article),
                                                   job_first_person(options), language);
  // Also the bound for the iterators and the span below, so neither runs past the accepted items.
  const std::size_t added = std::min(wanted, accepted.size());
  // Must come before the insert, which moves the strings out of `accepted` and would leave the
  // notes with emptied texts.
  note_faq_removals(article, *asked.items, accepted, added);
  article.faq.insert(
      article.faq.end(), std::make_move_iterator(accepted.begin()),
      std::make_move_iterator(accepted.begin() + static_cast<std::ptrdiff_t>(added)));
  util::get_logger(kFaqLogTarget)
      ->info("FAQ: {} question(s) added; the article now has {}", added, article.faq.size());
}

// The article is written to only by the second half, so an error from the first returns with it
// untouched.
std::expected<void, StageError> write_faq(Completer& completer, const records::JobOptions& options,
                                          writing::Article& article, text::Translating translating,
                                          const LanguageJudge& judge, StepNotes* notes) {
  auto asked = ask_faq_items(completer, options, article, translating, judge, notes);
  if (!asked) return std::unexpected(std::move(asked.error()));
  add_faq_items(options, article, std::move(*asked));
  return {};
}

}  // namespace quillory::pipeline
