// Clean-up of the short texts a model writes: headings, list numbers,
// lead-in labels of framing texts, FAQ answers, and tests for texts that are
// only a structure word or a generic label.
//
// Comparisons with the fixed labels use the lower-cased copy (full mapping,
// root locale); what is removed are the same characters of the text itself.
// Whitespace words are the pieces between runs of Unicode White_Space.
// Pure functions; any thread; every input, "" included, has a result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/language.hpp"

namespace quillory::text {

// The text without Markdown emphasis marks: every "**" and "__", then the
// single "*" or "_" pairs that wrap a run ("called the tool *Bolt*"); a
// mark inside a word or before white space stays ("snake_case", "2 * 3").
std::string strip_emphasis_marks(std::string_view text);

// Removes the emphasis marks (strip_emphasis_marks), hashtag words (moving
// a final ".", "!" or "?" to the word before), leading "#" marks, and one
// lead-in label (conclusion, introduction, intro, summary) followed by ":"
// or " -". '**Intro:** Getting started #setup.' gives 'Getting started.'.
std::string clean_heading(std::string_view text);

// "{position + 1}. " and the trimmed heading, from which a number of one or
// two ASCII digits is removed with the separators after it (space ")" "-"
// "." ":") when a separator follows the number and text remains after them.
// A number joined to a word ("10x Faster", "3D Printing") is kept, and so is
// one whose separators are followed by a digit ("2.5x", "5-10", "9:30") or
// end in "-" or "." glued to the next word ("3-Step").
std::string renumber_heading(std::size_t position, std::string_view heading);

// The trimmed text, without emphasis marks (strip_emphasis_marks). In
// English also without a leading label ("final thoughts", "conclusion",
// "summary", "introduction", "overview", "in short") and its ":" when two
// or more words follow it, and with its first word given a capital and the
// listed acronyms written in lower case capitalised (write_cased_word: 'in
// short: seo matters' gives 'SEO matters'). The labels and acronyms are
// English words, so any other language keeps its words and their case
// ("Dành cho ai?", "Consigli ai principianti").
std::string strip_lead_in_label(std::string_view text, const Language& language);

// clean_heading, then without a first sentence ending in a question mark
// (ends_with_question_mark: "?", "？", "؟", ...) when more sentences follow
// (the question repeated).
std::string clean_faq_answer(std::string_view answer, const Language& language);

// True for a text that is only a structure word ("paragraph", "H2"), begins
// with a placeholder prefix ("figure:", "alt text", "Figure 2") or is a
// generic label ("Summary::", "Final thoughts").
bool is_placeholder_label(std::string_view text);

// True for an empty text, a placeholder label, one word with no alphabetic
// character other than lower case ('text2'), or such labels joined with
// " & " ('heading & text'); a heading that joins names with "&" ('How did
// Lund & Moss start?') is none.
bool is_structure_label(std::string_view text);

}  // namespace quillory::text
