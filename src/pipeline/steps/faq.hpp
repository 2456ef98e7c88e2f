// The FAQ step of both write stages: the finished article's questions
// topped up to five with one "faq" call. The model sees the whole article
// and the questions already there; an item is taken only when it is a real
// question whose answer the article itself holds, written in the job's
// person, and repeats no question already asked. Existing entries are never
// changed, reordered or removed; accepted ones are appended.
//
// Also here, for the extras step too: the sections as the review prompts
// show them.
//
// A reply that stays unusable leaves the FAQ as it was (a warning); only
// an error of the provider, or a prompt that does not render, ends the step
// with a StageError, and then the article is unchanged. Runs on the
// calling thread; polls no stop request. Logs go to
// quillory_lib::pipeline::faq.
#pragma once

#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/stage_error.hpp"
#include "pipeline/common/llm.hpp"
#include "pipeline/steps/language_check.hpp"
#include "records/job.hpp"
#include "text/checks.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::string_view kFaqLogTarget = "quillory_lib::pipeline::faq";

// The job's `first_person` option as the text passes take it.
text::FirstPerson job_first_person(const records::JobOptions& options);

// One {"heading", "text"} per section, in order; "text" is the section's
// heading, then one line per paragraph, figure caption, list item, heading
// and quote (section_text_lines).
nlohmann::json sections_for_prompt(std::span<const writing::ArticleSection> sections);

// The reply's items that pass, cleaned, in reply order: the question with
// its white space collapsed, the answer through clean_faq_answer and
// drop_meta_sentences; an item goes when first person is not allowed and
// either side is first person, when the answer is an untested remark, when
// the question has under 3 words (2 in Korean, whose words carry their
// particles) or does not end in a question mark of its script
// (text::ends_with_question_mark: "?", "？", "؟", Greek ";"), when the
// answer has under 5 words or under 0.7 of its word keys in
// `article_text`, or when the question nearly repeats an existing question
// or one accepted before it: their distinct words share at least 0.6 of
// their union. Words are util::count_words words, for repeats lower-cased
// without punctuation and, outside the scripts written without spaces, of
// three or more characters. The items are in `language`, the article's.
std::vector<writing::FaqItem> accept_faq_items(std::vector<writing::FaqItem> items,
                                               std::span<const writing::FaqItem> existing,
                                               std::string_view article_text,
                                               text::FirstPerson first_person,
                                               const text::Language& language);

// The step. Nothing happens (no request, no log line) for podcast and
// interview articles, with skip_review, or when the article has more than 2
// entries; otherwise 5 − entries are wanted, wanted + 2 asked for, and at
// most the wanted number appended. Errors: permanent when a prompt does not
// render, the provider's as stage_error_from_ai made it; `article` is then
// unchanged. The same as ask_faq_items, then add_faq_items.
std::expected<void, jobs::StageError> write_faq(Completer& completer,
                                                const records::JobOptions& options,
                                                writing::Article& article,
                                                text::Translating translating,
                                                const LanguageJudge& judge = {},
                                                StepNotes* notes = nullptr);

// The step in two halves, so that its call can run beside other work on a
// copy of the article: what the call gave, and the items taken into the
// article as it stands after that work.
struct AskedFaq {
  bool asked = false;  // a request was made: the step did not skip the article
  std::optional<std::vector<writing::FaqItem>> items;  // none: no usable answer (warned)
};

// The step's call for `article`; nothing asked when the step skips it.
// Questions and answers in another language than the judge's get the
// repair turn; no usable answer: `notes` (when given) says so. Errors as
// write_faq's.
std::expected<AskedFaq, jobs::StageError> ask_faq_items(Completer& completer,
                                                        const records::JobOptions& options,
                                                        const writing::Article& article,
                                                        text::Translating translating,
                                                        const LanguageJudge& judge = {},
                                                        StepNotes* notes = nullptr);

// The asked items that accept_faq_items takes against `article` as it is
// now, appended up to 5 − its entries, and the log line; nothing when no
// usable answer came or the step now skips the article.
void add_faq_items(const records::JobOptions& options, writing::Article& article, AskedFaq asked);

}  // namespace quillory::pipeline
