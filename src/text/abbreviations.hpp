// The words of each language whose dot ends no sentence: abbreviations
// ("ca.", "z. B.", "bl.a.", "např.") and, in the languages that write them
// so, ordinal numbers ("3." of "am 3. Mai", "20." of "20. října"). Sentence
// splitting keeps a sentence together across them, and proofreading gives
// the next word no capital.
//
// English text keeps its own rules and finds none here. Words are
// white-space words without the opening brackets and quotes before them;
// they compare exactly, or with their first letter lower-cased ("Ca." is
// "ca." at a sentence start). Pure functions; any thread.
#pragma once

#include <string_view>

#include "text/language.hpp"

namespace quillory::text {

// Whether `word`, which ends with ".", is an abbreviation of the language:
// one of its listed words, alone or as the second of two (`previous` is the
// word before it, "" when there is none: "z. B."), or a run of two or more
// pieces of one to three letters each ending in "." ("z.B.", "bl.a.",
// "т.е.", "พ.ศ.").
bool is_abbreviation(const Language& language, std::string_view previous, std::string_view word);

// Whether an abbreviation may also end a sentence, as "etc." does ("т.д.",
// "o.s.v."), so that a capital after it opens the next one.
bool may_end_sentence(const Language& language, std::string_view word);

// Whether the word is an ordinal number of a language that writes ordinals
// with a dot (German, Danish, Norwegian, Finnish, Polish, Czech, Slovak,
// Slovenian, Croatian, Hungarian, Turkish): one to three ASCII digits and
// ".".
bool is_ordinal_number(const Language& language, std::string_view word);

}  // namespace quillory::text
