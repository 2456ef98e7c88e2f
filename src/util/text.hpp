// Small text helpers shared across the program with one meaning everywhere:
// cutting a text to its first or last characters, counting words, joining
// words with single spaces, comparing protocol words without letter case,
// and cleaning a list of short texts.
//
// A character is one Unicode scalar value and is never split, so every cut
// stays valid UTF-8. Words are counted the same way in every language: a
// maximal run of characters that are not Unicode White_Space is one word
// (punctuation is not white space: "e-mail", "3.5" and a lone "-" are one
// word each), except that a run holding a character of a script written
// without spaces (unicode::is_written_without_spaces) holds as many words as
// ICU's word break iterator finds in it, at least one ("これはペンです。" is
// four). Pure functions; any thread.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util {

// The first n characters; the whole text when it is shorter; "" for n 0.
std::string take_chars(std::string_view text, std::size_t n);
// The last n characters, in text order; the whole text when it is shorter.
std::string last_chars(std::string_view text, std::size_t n);

// The words of the text in order, as views into it: each white-space run's
// piece, where a piece holding a character of a script without spaces is
// cut before each word but the first that the word break iterator finds in
// it, so punctuation stays with the word before it and the cuts of one
// piece give the piece back ("これは、ペンです。" gives "これ", "は、",
// "ペン", "です。").
std::vector<std::string_view> text_words(std::string_view text);

// Words of one text: text_words(text).size().
std::uint64_t count_words(std::string_view text);

// The first n words of the text: the pieces between white space joined with
// one space each, the piece that holds the n-th word cut after it ("a b c"
// and 2 give "a b"; "これはペンです" and 2 give "これは"). Every word for n
// above the count.
std::string take_words(std::string_view text, std::size_t n);

// The words of the text joined by one space each: runs of white space
// become one space, none is left at either end.
std::string collapse_white_space(std::string_view text);

// A text that must stay on one line (a title, a heading, a caption): runs
// of white space, line breaks included, become one space, none is left at
// either end, and control characters and the direction embeddings,
// overrides and isolates (U+202A-U+202E, U+2066-U+2069) are removed.
std::string one_line(std::string_view text);

// Equal when ASCII letters are compared without case (header names, URL
// schemes, host names); other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b);

// `start` plus the words of every text of the list.
template <std::ranges::input_range R>
requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view> std::uint64_t
count_words(const R& texts, std::uint64_t start) {
  for (std::string_view t : texts) start += count_words(t);
  return start;
}

// Words over the `text` member of every item (transcript segments and the
// like). Items are counted apart: the last word of one and the first of the
// next are two words even with no space between them.
template <std::ranges::input_range R>
requires requires(std::ranges::range_reference_t<R> item) {
  { item.text } -> std::convertible_to<std::string_view>;
}
std::uint64_t count_words(const R& items) {
  std::uint64_t n = 0;
  for (const auto& item : items) n += count_words(std::string_view(item.text));
  return n;
}

// Each text trimmed of white space at both ends, the empty ones left out,
// order and duplicates kept. The input is not changed.
std::vector<std::string> trimmed_nonempty_texts(const std::vector<std::string>& texts);

}  // namespace quillory::util
