// Small text helpers shared across the program with one meaning everywhere:
// cutting a text to its first or last characters, counting words, joining
// words with single spaces, comparing protocol words without letter case,
// and cleaning a list of short texts.
//
// A character is one Unicode scalar value and is never split, so every cut
// stays valid UTF-8. A word is a maximal run of characters that are not
// Unicode White_Space (punctuation is not white space: "e-mail", "3.5" and a
// lone "-" are one word each). Pure functions; any thread.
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

// Words of one text.
std::uint64_t count_words(std::string_view text);

// The words of the text joined by one space each: runs of white space
// become one space, none is left at either end.
std::string collapse_white_space(std::string_view text);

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
std::vector<std::string> clean_text_list(const std::vector<std::string>& texts);
// Another name callers use for the same list cleaning.
inline std::vector<std::string> trimmed_nonempty_texts(const std::vector<std::string>& texts) {
  return clean_text_list(texts);
}

}  // namespace quillory::util
