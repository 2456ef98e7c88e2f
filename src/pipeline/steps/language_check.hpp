// The check that the writer's parts are in the language it was asked for:
// a part in another language gets a problem naming the language asked for
// (the structured call's one repair turn), and a part still in another
// language when the article is done gets a warning for the reader.
//
// A part is judged on its text without quoted passages (between double
// quotation marks: " “ ” „ « » 「 」 『 』) and inline code (between
// backticks), and only when what is left holds at least
// kJudgedLetterBytes bytes of letters (a few sentences: short parts, a
// title, a name or a caption are not judged). It is in another language
// when the identifier stands by a main language that is one of the
// program's 33, not the asked one, and the asked one makes up less than a
// fifth of the text; when unsure the text passes. Pure apart from the
// identifier, which is borrowed; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/language_identifier.hpp"
#include "writing/article.hpp"

namespace quillory::pipeline {

inline constexpr std::size_t kJudgedLetterBytes = 120;

// Judges parts against one asked language. A default judge asks for no
// language (the job names none and the video's is unknown): every part
// passes. Requires: the identifier outlives the judge.
class LanguageJudge {
 public:
  LanguageJudge() = default;
  // `asked`: one of the 33 codes.
  LanguageJudge(const text::LanguageIdentifier& identifier, std::string asked);

  // The judge of a job whose article language is `asked` (none: unknown).
  static LanguageJudge of(const std::optional<std::string>& asked);

  // The code (one of the 33) of the other language `text` is written in;
  // none when it passes.
  std::optional<std::string> other_language(std::string_view text) const;
  const std::string& asked() const { return asked_; }

 private:
  const text::LanguageIdentifier* identifier_ = nullptr;
  std::string asked_;
};

// The text of blocks that is judged: paragraphs, headings, list items and
// figure captions, joined with line breaks. Quotes are the video's own
// words and are left out.
std::string judged_text(std::span<const writing::Block> blocks);

// A written part: its name as a sentence names it ("the intro", "the
// section \"Sharing\"") and its text.
struct WrittenPart {
  std::string name;
  std::string text;
};

// The problem for the model when parts are in another language, in the
// form "the intro and the conclusion are written in English, but the
// article is in Polish: write them in Polish, keeping names, code and
// quotations as they are" (the language of the first such part named);
// nothing when every part passes.
std::vector<std::string> wrong_language_problems(const LanguageJudge& judge,
                                                 std::span<const WrittenPart> parts);

// Whether a problem text is one wrong_language_problems wrote.
bool is_wrong_language_problem(std::string_view problem);

// "the FAQ": the questions and answers, one a line.
WrittenPart faq_part(std::span<const writing::FaqItem> faq);
// "the section \"{heading}\"": its heading and judged_text.
WrittenPart section_part(std::string_view heading, std::span<const writing::Block> blocks);
// "the text of the lists": the fixed lists' items, one a line.
WrittenPart lists_part(std::span<const std::string> items);

// The framing's parts, in this order: "the summary", "the introduction",
// then `sections`, "the conclusion", "the FAQ" (questions and answers),
// "the text for search engines".
struct WrittenFraming {
  std::string_view summary;
  std::string_view intro;
  std::string_view conclusion;
  std::span<const writing::FaqItem> faq;
  std::string_view meta_title;
  std::string_view meta_description;
};
std::vector<WrittenPart> framing_parts(const WrittenFraming& framing,
                                       std::vector<WrittenPart> sections = {});

// The parts of a finished article: the framing's, with each section by
// its heading (the fixed lists too) after the introduction.
std::vector<WrittenPart> article_parts(const writing::Article& article);

// One warning per part of the article still in another language: "The
// introduction is written in English, not in Polish: translate it before
// publishing." (the part's name with a capital first letter).
std::vector<std::string> wrong_language_warnings(const LanguageJudge& judge,
                                                 const writing::Article& article);

}  // namespace quillory::pipeline
