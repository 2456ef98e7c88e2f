// Plain byte-wise string helpers that the text passes share: marker removal,
// counted replacement and joining. Patterns are matched byte for byte, which
// on UTF-8 never matches inside a character. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::text {

// The text with every occurrence of `marker` removed, found left to right
// without overlap ("**" in "***a**" leaves "*a"). An empty marker removes nothing.
std::string remove_marker(std::string_view text, std::string_view marker);

// The text with the first n non-overlapping occurrences of `pattern`, from
// the left, replaced by `replacement`. An empty pattern replaces nothing.
std::string replace_n(std::string_view text, std::string_view pattern, std::string_view replacement,
                      std::size_t n);

// The pieces joined with `separator` between them.
std::string join_strings(const std::vector<std::string>& pieces, std::string_view separator);

// Whether the word equals one of the entries of the list (any range of
// strings or string views), byte for byte.
template <class List>
bool is_one_of(std::string_view word, const List& list) {
  return std::ranges::find(list, word) != std::ranges::end(list);
}

}  // namespace quillory::text
