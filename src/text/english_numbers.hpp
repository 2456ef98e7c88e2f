// What the English reader hears that ICU's English spellout rules do not:
// "a hundred", "a thousand" (ICU reads only "one hundred"); a year said as
// two pairs that ICU's rules say otherwise ("twenty sixty": they read 20,
// then 60; "twenty oh five": they say 2005 "two thousand five"); and
// fractions ("a half", "two and a half", "three quarters"). Run only on
// English text (text/spoken_numbers.hpp calls it). Pure functions; any
// thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "text/spoken_numbers.hpp"

namespace quillory::text {

// Whether the word at `at` is an "a" that says one of the scale after it:
// "a hundred", "a thousand", "a million", "a billion".
bool says_one_before_scale(std::span<const HeardWord> words, std::size_t at);

// The values the English reader adds: for two numbers said in words one
// right after the other, the first from 10 to 29 and the second from 10 to
// 99, or from 1 to 9 after an "oh", the year they say ("twenty sixty five"
// 2065, "twenty oh five" 2005); for "half" and
// "quarter" (or their plurals), the whole number before "and a" plus the
// fraction ("two and a half" 2.5), else the number right before times it
// ("three quarters" 0.75), else the fraction alone ("a half", "half the
// screws" 0.5).
std::vector<std::string> english_values(const HeardText& heard);

}  // namespace quillory::text
