// Mechanical repairs of prose for proofreading: spacing around punctuation,
// and, in English, doubled words and capitals after a sentence end (undone
// after common abbreviations); and the find-and-replace corrections a model proposes,
// each refused unless it is unique in the text and small enough that it
// cannot change what the text says.
//
// Positions and lengths count characters. A space is U+0020; white space
// is White_Space; upper and lower case are the Uppercase and Lowercase
// properties with full mappings. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "text/language.hpp"
#include "writing/replies.hpp"

namespace quillory::text {

// Four stages, by the rules of the text's language: (1) no space before
// ! , . : ; ? (outside French, and not
// before ".5" or "..."), runs of spaces made one, a space added in
// "works.The" and "red,green"; in English only, as its rules rest on
// English words and capitals: (2) a word written twice in a row dropped
// ("the the tool"; not "that that", "very very", words under three
// characters, numbers, or across punctuation); (3) a lower-case letter
// after a sentence end and white space given its full upper case, except
// after ".."; (4) the capital taken back after "e.g. ", "i.e. ", "vs. ",
// "etc. ", "approx. ", "incl. ", "e.g., ", "i.e., " where the text after
// stage 1 had lower case. Any other language keeps the writer's words and
// case.
std::string fix_text_mechanics(std::string_view text, const Language& language);

// The text after the corrections and how many of them were applied.
struct CorrectedText {
  std::string text;
  std::size_t applied = 0;
  bool operator==(const CorrectedText&) const = default;
};

// Applies the corrections in order, each to the text the earlier ones
// left, by replacing the one occurrence of `find` with `replace`. A
// correction is skipped when either side is blank, both are equal, `find`
// does not occur exactly once (case-sensitive), the numbers differ as
// written (digit_runs), the length changes by more than max(8, a / 3)
// characters for a `find` of a characters, the count of ".", "!", "。",
// "！", "।" and the question marks (unicode::is_question_mark) changes, or
// more than four words (util::text_words) of one side are missing from the other (exact
// comparison). Only `find` and `replace` are read.
CorrectedText apply_correction(std::string_view text,
                               std::span<const writing::Correction> corrections);

}  // namespace quillory::text
