/*
 * Asks the model for the article's title, summary, intro, conclusion, meta texts and FAQ in one
 * structured call, and supplies the check that judges the reply. The check gathers its complaints
 * as sentences that say what to change, and an empty list means it has none. The numbers written
 * in the finished sections are collected once before the call, so that the framing may repeat
 * them.
 */
#include "pipeline/steps/intro_conclusion.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "brand/voice.hpp"
#include "text/filters.hpp"
#include "util/text.hpp"
#include "util/unicode.hpp"
#include "writing/schema.hpp"

namespace quillory::pipeline {
namespace {

namespace uni = util::unicode;

std::string join_spaced(std::initializer_list<std::string_view> parts) {
  return fmt::format("{}", fmt::join(parts, " "));
}

// Each FAQ item as its question, a space and its answer; items joined by a
// space.
std::string faq_text(const std::vector<writing::FaqItem>& faq) {
  std::string out;
  for (const writing::FaqItem& item : faq) {
    if (!out.empty()) out.push_back(' ');
    out.append(item.question).append(" ").append(item.answer);
  }
  return out;
}

// Lengths are measured without surrounding white space, so padding can neither fill up a short
// meta title nor push a good one over its limit.
size_t trimmed_chars(std::string_view text) { return uni::char_count(uni::trim(text)); }

// The text is lower-cased to match the list's spelling. As the search is for plain substrings, a
// phrase also matches inside a longer word. The meta title and the FAQ are not searched.
std::optional<std::string> overused_phrases_problem(const writing::IntroConclusionReply& r) {
  std::string text =
      uni::to_lower(join_spaced({r.title, r.summary, r.intro, r.conclusion, r.meta_description}));
  std::vector<std::string_view> found;
  // Refused as plain lower-case substrings, reported in list order.
  for (std::string_view phrase : text::kOverusedPhrases) {
    if (text.find(phrase) != std::string::npos) found.push_back(phrase);
  }
  if (found.empty()) return std::nullopt;
  return fmt::format("remove these overused phrases: {}", fmt::join(found, ", "));
}

// Reads the summary, intro, conclusion and FAQ, not the title or the meta texts.
std::optional<std::string> unknown_numbers_problem(const writing::IntroConclusionReply& r,
                                                   const std::string& faq,
                                                   const FramingMaterial& material) {
  std::vector<text::NumberReading> unknown =
      text::unknown_numbers(join_spaced({r.summary, r.intro, r.conclusion, faq}),
                            material.known_numbers.numbers, material.language);
  // A second source of permitted numbers: if a section writes 40 and the known numbers lack it, 40
  // is listed above and taken off again here. Without this step, a framing that faithfully repeats
  // its sections would be refused.
  std::erase_if(unknown,
                [&](const text::NumberReading& n) { return material.section_numbers.knows(n); });
  if (unknown.empty()) return std::nullopt;
  return fmt::format("these numbers appear nowhere in the material: {}",
                     text::written_forms(unknown));
}

}  // namespace

// The checks do not stop at the first problem, so one reply learns of all its faults together.
std::vector<std::string> check_intro_conclusion(const writing::IntroConclusionReply& reply,
                                                const FramingMaterial& material) {
  std::vector<std::string> problems;
  // The accepted ranges are wider than the ones the messages name, so a
  // reply close to the target is not sent back.
  size_t meta_title = trimmed_chars(reply.meta_title);
  // Lengths from 45 to 62 pass: 48 is accepted although the message asks for at least 50, while 44
  // is refused. A blank meta title counts 0 and is refused here too.
  if (meta_title < 45 || meta_title > 62) {
    problems.push_back(fmt::format(
        "metaTitle must be 50 to 60 characters and contain the focus keyword (it has {})",
        meta_title));
  }
  size_t meta_description = trimmed_chars(reply.meta_description);
  if (meta_description < 140 || meta_description > 162) {
    problems.push_back(
        fmt::format("metaDescription must be 150 to 160 characters (it has {})", meta_description));
  }
  size_t title = trimmed_chars(reply.title);
  // There is no lower limit, so a blank title passes this test and is caught by the one for
  // unfilled parts below. A title of 61 to 65 characters is accepted.
  if (title > 65) {
    problems.push_back(fmt::format("the title must be at most 60 characters (it has {})", title));
  }
  if (auto problem = overused_phrases_problem(reply)) problems.push_back(std::move(*problem));

  std::string faq = faq_text(reply.faq);
  std::string all_text = join_spaced({reply.title, reply.summary, reply.intro, reply.conclusion,
                                      reply.meta_title, reply.meta_description, faq});
  // Searches all the written texts, including the meta title and FAQ that the overused phrases
  // skip.
  if (auto problem = brand::never_use_words_problem(material.never_use_words, all_text)) {
    problems.push_back(std::move(*problem));
  }
  if (uni::trim(reply.title).empty() || uni::trim(reply.intro).empty() ||
      uni::trim(reply.conclusion).empty()) {
    problems.emplace_back("title, intro and conclusion must all be filled in");
  }
  if (auto problem = unknown_numbers_problem(reply, faq, material)) {
    problems.push_back(std::move(*problem));
  }
  // Without a judge the language is not tested and the list is returned as it is. A new check that
  // does not need the judge belongs above this line, or it would be skipped in that case.
  if (material.judge == nullptr) return problems;
  const std::vector<WrittenPart> parts =
      framing_parts({.summary = reply.summary,
                     .intro = reply.intro,
                     .conclusion = reply.conclusion,
                     .faq = reply.faq,
                     .meta_title = reply.meta_title,
                     .meta_description = reply.meta_description});
  std::ranges::move(wrong_language_problems(*material.judge, parts), std::back_inserter(problems));
  return problems;
}

CallOutcome<writing::IntroConclusionReply> call_intro_conclusion(
    Completer& completer, const std::string& prompt, const std::optional<std::string>& system,
    const records::JobOptions& options, const text::TextIndex& known_numbers,
    std::span<const writing::ArticleSection> sections, const text::Language& language,
    const LanguageJudge& judge) {
  const text::NumberSet section_numbers = text::number_set_of_texts(sections, language);
  FramingMaterial material{options.brand_voice_avoid, known_numbers, section_numbers, language,
                           &judge};
  // The check refers to material on this stack frame, and material points to the caller's judge,
  // so neither may be used once structured_call has returned.
  ReplyCheck<writing::IntroConclusionReply> check =
      [&material](const writing::IntroConclusionReply& reply) {
        return check_intro_conclusion(reply, material);
      };
  return structured_call(completer, call_spec(StructuredStep::intro_conclusion), system, prompt,
                         writing::article_meta_schema(), check);
}

}  // namespace quillory::pipeline
