// Mechanical repairs of prose for proofreading: spacing around punctuation,
// doubled words, capitals after a sentence end (undone after common
// abbreviations); and the find-and-replace corrections a model proposes,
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

#include "writing/replies.hpp"

namespace quillory::text {

// Whether the text is French, which keeps a space before punctuation.
enum class French { no, yes };

// Four stages: (1) no space before ! , . : ; ? (outside French, and not
// before ".5" or "..."), runs of spaces made one, a space added in
// "works.The" and "red,green"; (2) a word written twice in a row dropped
// ("the the tool"; not "that that", "very very", words under three
// characters, numbers, or across punctuation); (3) a lower-case letter
// after a sentence end and white space upper-cased, except after "..";
// (4) the capital taken back after "e.g. ", "i.e. ", "vs. ", "etc. ",
// "approx. ", "incl. ", "e.g., ", "i.e., " where the input had lower case.
std::string fix_text_mechanics(std::string_view text, French french);
// Another name callers use.
inline std::string split_sentences_keep_abbreviations(std::string_view text, French french) {
  return fix_text_mechanics(text, french);
}

}  // namespace quillory::text
