// The framing of a finished article: title, summary, introduction,
// conclusion, search title and description, slug, keywords and FAQ, asked of
// the model in one structured call once all sections are written.
//
// check_intro_conclusion is the step's reply check: field lengths, overused
// phrases, the brand's never-use words, filled fields, and numbers that the
// material never states. Its problems drive the one repair turn; on the
// second attempt the reply is returned with whatever problems remain.
// Everything is borrowed from the write stage for the length of the call.
// Pure except call_intro_conclusion, which makes the model requests.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/common/llm.hpp"
#include "pipeline/steps/language_check.hpp"
#include "records/job.hpp"
#include "text/numbers.hpp"
#include "writing/article.hpp"
#include "writing/replies.hpp"

namespace quillory::pipeline {

// What the check compares the framing with.
struct FramingMaterial {
  std::span<const std::string> never_use_words;  // the job's brand voice list
  const text::TextIndex& known_numbers;          // the job's number set
  const text::NumberSet& section_numbers;        // numbers written in the sections
  const text::Language& language;                // the article's, whose numbers the framing writes
  const LanguageJudge* judge = nullptr;          // none: the texts' language is not judged
};

// The problems of one framing reply, in check order: metaTitle length
// (45 to 62 characters accepted), metaDescription length (140 to 162), title
// length (at most 65), overused phrases, never-use words, an empty title,
// intro or conclusion, and numbers in the summary, intro, conclusion or FAQ
// (read_written_numbers) known neither by the number set nor by the
// sections' numbers, and last the texts in another language than the
// judge's (framing_parts). Lengths count characters of the trimmed field.
std::vector<std::string> check_intro_conclusion(const writing::IntroConclusionReply& reply,
                                                const FramingMaterial& material);

// The structured call of the step ("framing", 2500 tokens, 0.4, route
// write) with check_intro_conclusion, given the rendered `intro_conclusion`
// prompt and the job's system prompt. Of the options only the brand voice's
// never-use words are read; the sections' numbers are collected once per
// call, read in `language`, the article's.
CallOutcome<writing::IntroConclusionReply> call_intro_conclusion(
    Completer& completer, const std::string& prompt, const std::optional<std::string>& system,
    const records::JobOptions& options, const text::TextIndex& known_numbers,
    std::span<const writing::ArticleSection> sections, const text::Language& language,
    const LanguageJudge& judge = {});

}  // namespace quillory::pipeline
