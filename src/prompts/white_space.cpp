/*
 * Trims a UTF-8 text by shortening a view, never copying. Two helpers measure the white space
 * character at either end, and the trimming loops cut that many bytes until a helper returns 0.
 */
#include "prompts/white_space.hpp"

#include <array>
#include <cstddef>

namespace quillory::prompts {

namespace {

// The White_Space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

// The range covers tab, line feed, vertical tab, form feed and carriage return. Bytes of
// multi-byte characters fall outside it whether char is signed or not.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of the white space character at the start of `text`, or 0.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.front())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_space(text.back())) return 1;
  for (std::string_view space : kWideSpaces) {
    // Comparing the whole encoded character keeps the cut on a character boundary: a trailing
    // U+00A0 gives 2, U+3000 gives 3.
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

// The result points into the caller's buffer, so that must outlive it. A text of white space alone
// is emptied by the first loop, and the second then stops at once.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

}  // namespace quillory::prompts
