/*
 * Pins the string helpers on short literals, so that empty patterns, zero counts, overlapping
 * matches and multi-byte letters keep fixed results.
 */
#include "text/strings.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quillory::text {
namespace strings_test {

TEST(Strings, MarkersAndCountedReplacement) {
  // Matching runs from the left: in "***x**" the first two stars go as one marker and the third
  // stays, which leaves "*x".
  EXPECT_EQ(remove_marker("**bold** and ***x**", "**"), "bold and *x");
  EXPECT_EQ(remove_marker("__a__", ""), "__a__");
  struct Case {
    std::string_view text, pattern, replacement;
    std::size_t n;
    std::string_view out;
  };
  for (const auto& c : std::to_array<Case>({
           {"a-a-a", "a", "b", 2, "b-b-a"},
           {"aaa", "aa", "x", 5, "xa"},  // no overlap
           {"abc", "", "x", 3, "abc"},
           {"abc", "b", "", 0, "abc"},
           {"héllo héllo", "é", "e", 1, "hello héllo"},
       })) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(replace_n(c.text, c.pattern, c.replacement, c.n), c.out);
  }
  // The separator stands only between items, so an empty list gives an empty string.
  EXPECT_EQ(join_strings({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join_strings({}, " "), "");
}

}  // namespace strings_test
}  // namespace quillory::text
