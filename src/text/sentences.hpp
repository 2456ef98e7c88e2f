// Sentence and word measures on which every text pass rests: sentence
// splitting, alphanumeric words, word sets and their overlap, white-space
// squashing, and two word writers that character-walking passes drive.
//
// Characters are Unicode scalar values. White space is White_Space;
// alphanumeric is Alphabetic or a numeric category (Nd, Nl, No); upper and
// lower case are the Uppercase and Lowercase properties; lower-casing is the
// full mapping in the root locale (util/unicode). Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/language.hpp"

namespace quillory::text {

// A set of lower-cased words or word trigrams; its order is never relied on.
using WordSet = std::unordered_set<std::string>;

// Acronyms that write_cased_word writes in capitals (compared lower-cased).
// They are English words ("ai" and "roi" are words elsewhere), so the writer
// runs on English text only.
inline constexpr std::array<std::string_view, 24> kCaseAcronyms = {
    "ai",  "ui",  "ux",  "qr",  "saas", "html", "crm", "seo", "api", "faq", "pdf", "url",
    "roi", "kpi", "b2b", "b2c", "sms",  "gpt",  "llm", "csv", "css", "sop", "cta", "erp"};

// The sentences of a text in order, each trimmed, empty ones left out.
// They end where ICU's sentence break iterator for the language ends them
// (for English with the CLDR abbreviation suppressions: "Mrs. Lee", "Feb.
// 3" go on, though the dot of an acronym, "a PDF. Then", still ends one),
// after a sentence-ending mark of any script (".", "!", "?", "。", "।",
// "؟", and ";" after a Greek letter) and the closing brackets and quotes
// after it, so a line break without a mark ends nothing and a lower-case
// word after ". " goes on the sentence ("It works. then"). A quote right
// after the mark closes, whichever side its language writes it on
// ("„Das passt.“", "»Das passt.«"), and closing marks set off by a space
// stay with the sentence before ("« C'est bon. »"). A break needs white
// space after the mark, except after the full-width "。", "！" and "？"
// (which join_sentences joins without a space); opening brackets and
// quotes right before a break open the next sentence ("。「"). Outside
// English, a dot after an abbreviation of the language ("ca.", "z. B.",
// "bl.a.") or after an ordinal number of a language that writes them so
// ("am 3. Mai") ends nothing (abbreviations.hpp).
std::vector<std::string> split_sentences(std::string_view text, const Language& language);

// Whether the text's last character asks: a question mark of any script
// (unicode::is_question_mark: "?", "？", "؟", ...) or ";" right after a
// Greek letter. Nothing may follow it ("(why?)" does not end in one).
bool ends_with_question_mark(std::string_view text);

// The sentences joined with one space, but with nothing after a sentence
// that ends in a full-width mark (and its closing brackets), so Chinese and
// Japanese text is not spread out: split_sentences and join_sentences give
// such text back unchanged.
std::string join_sentences(const std::vector<std::string>& sentences);

// Maximal runs of word characters (word_core.hpp: alphanumeric or a
// combining mark), in order and in their own case ("don't" gives "don",
// "t"; "3.5" gives "3", "5"). A run holding a character of a script written
// without spaces is cut further where ICU's word break iterator finds word
// boundaries ("これはペン" gives "これ", "は", "ペン").
std::vector<std::string> collect_words(std::string_view text);

// Words of the lower-cased text as collect_words finds them.
std::size_t alnum_word_count(std::string_view text);

// The distinct lower-cased words of three or more characters.
WordSet word_set(std::string_view text);

// True when the word sets of a and b share at least 0.6 of their union;
// false when the union is empty.
bool word_set_overlap(std::string_view a, std::string_view b);

// The white-space-separated pieces joined with one space, lower-cased.
std::string squash_spaces_lower(std::string_view text);

// Writes the word gathered in `buffer` to `out` and empties the buffer: a
// listed acronym written all in lower case comes out in capitals ("seo" is
// "SEO", "Seo" stays), else with `capitalise` set the first character is
// upper-cased (full mapping: "ß" becomes "SS"). Clears `capitalise` after a
// word; an empty buffer writes nothing and keeps the flag.
void write_cased_word(std::string& buffer, std::string& out, bool& capitalise);

// Writes the word gathered in `buffer` to `out` and empties the buffer. A
// word of seven or more characters that neither known set holds (lower-cased)
// is replaced by the first term of the same length and the same first five
// characters that differs from it at one or two positions: the term
// lower-cased, with its first letter upper-cased when the word began with an
// upper-case letter. Every other word is written unchanged.
void respell_near_miss_word(std::string& buffer, std::string& out, const WordSet& first_known,
                            const WordSet& second_known, const std::vector<std::string>& terms);

}  // namespace quillory::text
