// One spelling of the product's name across an article: the name taken from
// the video title, the variants of it the article uses (chosen by what the
// screen shows), their rewriting, and the "Pro" inserted into the name and
// stray capitalised abbreviations in front of it.
//
// Lengths here are bytes of the UTF-8 form. Alphanumeric is Unicode
// Alphabetic or a numeric category, a word character also a combining mark
// (word_core.hpp); white space is White_Space; lower-casing
// is the full root-locale mapping. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

// A variant found in the article (`from`) and the form it becomes (`to`).
struct NameSpelling {
  std::string from;
  std::string to;
  bool operator==(const NameSpelling&) const = default;
};

// The product name in a video title: what stands before the first "|", ":",
// en or em dash and before " - ", trimmed, without trailing generic words
// ("review", "tutorial", "new", ...) while more than one word is left, its
// words joined with single spaces. 'Acme Studio 3 Review | Full
// Walkthrough' gives 'Acme Studio 3'.
std::string strip_title_tail(std::string_view title);

// What stands before the first "|", ":", en or em dash and before " - "
// (the head strip_title_tail starts from), untrimmed; the whole title when
// it has none of them.
std::string_view title_head(std::string_view title);

// The rewrite pairs for every group of variants of the name in the article
// text (capitalised runs of one to three words with one key, such as
// "Acme Studio" and "AcmeStudio"; keys compare in NFC, so "Zoe" + U+0308
// and "Zoë" are one name): each other form of a group to its
// preferred form, which is the most frequent form among those the screen
// text shows (case-sensitive), or among all forms when the screen shows
// none; the longer form between equal counts. A one-word run counts only
// when the name's word has a capital after its first character. Sorted by
// the byte length of `from`, longest first; empty for an empty name.
std::vector<NameSpelling> unify_name_spellings(std::string_view article_text,
                                               std::string_view product_name,
                                               std::string_view screen_text);

// The pairs applied one after another, each to whole-word occurrences only:
// a match stays when a word character touches it on either side or
// when it lies in a web address, domain or file name ('AcmeStudios' and
// 'acme.com/AcmeStudio' are left alone).
std::string replace_whole_words(std::string_view text, const std::vector<NameSpelling>& pairs);

// For a name of two or more words (first word F, the rest R): the forms
// "FPro R" and "F Pro R", found case-insensitively as whole words outside
// addresses, become the name; a form without every word of the name ("F
// Pro", "FPro") stays, as it may name another edition and the name may be
// a longer head of the video title ("Acme 4.0 is here"). Then a piece of
// two or three capitals A-Z that single spaces separate from a following
// occurrence of the name is dropped ('the XYZ Acme Studio.' loses XYZ);
// the text's space-separated pieces are joined again with single spaces,
// so other runs of spaces stay. The name and the text compare in NFC, and
// the text of a name of two or more words comes back in NFC. One-word
// names: the text unchanged.
std::string normalize_name_spelling(std::string_view text, std::string_view product_name);

}  // namespace quillory::text
