// Small tests on written texts that the section review, the framing audit
// rules and the fixed lists share: first-person wording, the focus keyword
// (matched by letters and digits only), test entries such as "asdf", the
// search-engine problems of an article's framing, remarks about what was
// not tried or that only guess, and whether a text backs a verdict.
//
// Alphanumeric is Unicode Alphabetic or a numeric category; white space is
// White_Space; lower-casing is the full root-locale mapping; lengths count
// characters. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/keys.hpp"
#include "text/language.hpp"
#include "writing/article.hpp"
#include "writing/planning.hpp"

namespace quillory::text {

// Whether the job lets the article speak as the presenter (the job option
// `first_person`).
enum class FirstPerson { not_allowed, allowed };

// True when the text, outside double-quoted passages (", “ and ” each
// switch), has a word (run of word characters and ' or ’) that is exactly I,
// my, My, me, we, We, us, our, Our, mine or myself, or begins with I' or
// I’, or has three or more bytes and begins with We' or we'. "Me too",
// "MY" and "We’re" (curly) are not first person. The words are English
// ones: in another language the text is never first person by them (the
// Italian article "I", the Swedish and Danish preposition "I").
bool is_first_person(std::string_view text, const Language& language);

// True when the phrase's key (compact_match_key, keys.hpp) is not empty and occurs in the text's
// key, so case, spacing and punctuation do not count ('CRM-Tools' is in 'the best crm tools').
bool contains_phrase_ci(std::string_view text, std::string_view phrase);

// Removes every string equal to the one before it.
void dedup_sorted_strings(std::vector<std::string>& strings);

// The distinct words of the text (alphanumeric runs, lower-cased) that are
// typed test entries ("abc", "abcd", "asdf", "lorem", "ipsum", "qwerty"),
// in byte order.
std::vector<std::string> test_entry_words(std::string_view text);

// The search-engine problems of the article for the focus keyword, in the
// order title, meta title (45 to 62 characters once trimmed), meta
// description (140 to 162), first 100 words of the intro (util::text_words; or
// the summary);
// empty when the keyword has no letter or digit.
std::vector<std::string> seo_problems(const writing::Article& article,
                                      std::string_view focus_keyword);

// True when the lower-cased text holds a phrase about something not used,
// tested or tried ("haven't tried", "in this review", "was not covered").
bool is_untested_remark(std::string_view text);

// True when the lower-cased text holds a guessing or trivia phrase
// ("suggests", "seems to", "possibly", "typo", "less than 100").
bool is_speculative_remark(std::string_view text);

// Whether the text already says what the verdict states. A price verdict
// whose statement writes numbers is backed exactly when the text writes
// every one of them (their values, both read_written_numbers in
// `language`, the article's); otherwise, with n the statement's
// word keys and m those the text holds too: m >= min(n, 2) and 2 m >= n.
// A statement without word keys ("No API.", "30 fps max.") is backed only
// by a text that holds its words in a row (normalize_for_match, whole
// words), and one without letters or digits by every text. Only `kind`
// and `statement` are read.
bool statement_backed_by_text(const writing::Verdict& verdict, std::string_view text,
                              const Language& language);

// Whether a sentence elsewhere in the article says the verdict again, so
// that it may be taken out there: it holds the verdict's word keys, all of
// them or all but one in five, and beside them at most one key of its own
// or half as many as it shares (a step or item that only shares words, or
// that leaves out what the verdict claims, says something else); a statement
// without word keys or letters is restated by nothing but its own words in
// a row; a price verdict whose statement writes numbers needs every number
// and, when it has word keys, one of them too ("Step 5 opens the menu" does
// not restate "$5/month"); numbers compare as for statement_backed_by_text.
bool statement_restated_by(const writing::Verdict& verdict, std::string_view text,
                           const Language& language);

}  // namespace quillory::text
