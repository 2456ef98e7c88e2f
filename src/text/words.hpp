// Small word and match functions under the name, term and sentence passes:
// case matching, edit distance, quoted passages, capitalised words and runs,
// web-address context and back-pointing pronouns.
//
// A letter is Unicode Alphabetic (ASCII letters included) or a combining
// mark; a word character adds the numeric categories (word_core.hpp); upper
// and lower case are the Uppercase and Lowercase properties. The core of a
// word is the word without the characters at its ends that are not word
// characters. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

// `new_word` in the leading case of `old_word`: when the old word's core
// begins lower-case, the new word's first letter is lowered (first character
// of its lower-case mapping); a new word with a capital after its first core
// character (DevOps, HTML) is returned unchanged. Never raises a letter.
std::string match_leading_case(std::string_view old_word, std::string_view new_word);

// Levenshtein distance over characters (insert, delete, substitute cost 1).
std::size_t edit_distance(std::string_view a, std::string_view b);

// The passages between double quotes (", “ and ”, any closing any), in
// order; empty passages kept, a passage still open at the end dropped.
std::vector<std::string> quoted_passages(std::string_view text);

// Whether a word looks like part of a name: after trimming characters that
// are neither word characters nor "." from its ends, an initial or title ("J.",
// "Dr."), or an upper-case then a lower-case character with only letters,
// "." and "'" throughout ("MacLeod", "Zoë"; not "HTML", "eBook", "Berlin2").
bool is_capitalised_word(std::string_view word);

// Whether the match [start, end) (byte offsets on character boundaries,
// start <= end) lies in a web or e-mail address, domain or file name: "." "/"
// or "@" right before it, "." and a letter right after it, or "://" or "www"
// as the three bytes before it.
bool is_inside_address(std::string_view text, std::size_t start, std::size_t end);

struct CapitalisedRun {
  std::string key;     // the run's word cores joined with nothing, lower-cased, in NFC
  std::string phrase;  // the run's word cores joined with one space
  bool operator==(const CapitalisedRun&) const = default;
};

// For each white-space word in order, the runs of one, two and three word
// cores starting there whose words all begin with an upper-case character
// (a longer run is tried only when the shorter one qualified).
std::vector<CapitalisedRun> capitalised_runs(std::string_view text);

// Whether the first alphanumeric word of the lower-cased text is one of the
// back-pointing pronouns (it, he, its, she, his, her, this, that, they,
// them, these, those, their).
bool starts_with_pronoun(std::string_view text);

}  // namespace quillory::text
