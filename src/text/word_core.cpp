/*
 * Finds the part of a word between its first and last word characters in one scan that notes byte
 * offsets, so the core is a view into the caller's text.
 */
#include "text/word_core.hpp"

#include "util/unicode.hpp"

namespace quillory::text {

namespace unicode = util::unicode;

bool is_word_char(char32_t c) {
  return unicode::is_alphanumeric(c) || unicode::is_combining_mark(c);
}

bool is_word_letter(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_combining_mark(c);
}

std::string_view word_core(std::string_view word) {
  // The size stands for "nothing found yet", since no character starts at that offset.
  std::size_t begin = word.size();
  std::size_t end = 0;
  for (unicode::Scalar c : unicode::scalars(word)) {
    if (!is_word_char(c.value)) continue;
    if (begin == word.size()) begin = c.offset;
    // Overwritten at each word character, so the last one wins and inner marks stay: "e-mail."
    // ends at 6.
    end = c.offset + c.size;
  }
  if (begin == word.size()) return {};
  return word.substr(begin, end - begin);
}

std::string lower_core(std::string_view word) { return unicode::to_lower(word_core(word)); }

}  // namespace quillory::text
