// Comparison keys and overlap measures that several passes share: letters-
// and-digits keys, word keys with text containment, and word trigrams.
// Lower-casing is the full root-locale mapping; "alphanumeric" is Unicode
// Alphabetic or a numeric category (Nd, Nl, No). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/sentences.hpp"

namespace quillory::text {

// Only the alphanumeric characters of the text, in order; case unchanged.
std::string normalize_chars(std::string_view text);

// The one lower-cased letters-and-digits key: normalize_chars of the
// lower-cased text ('Best Budget-Laptop 2024!' gives 'bestbudgetlaptop2024').
std::string compact_match_key(std::string_view text);

// Lower-case words separated by single spaces: each word character
// (word_core.hpp) in its full lower-case form, every run of other
// characters between two of them one space, nothing at either end ("It’s"
// gives "it s").
std::string normalize_for_match(std::string_view text);

// Distinct word keys, sorted by bytes: the words of normalize_for_match of
// at least four characters that are not common words, each cut to its
// first five characters. A run holding a character of a script without
// spaces is cut into the words ICU's word break iterator finds in it; a
// Chinese or Japanese word (Han or Kana) of two or more characters that is
// not all Hiragana is a key of its own ("写真を整理" gives "写真", "整理"),
// other words follow the rule above. A Korean word is keyed by its stem:
// without the longest particle ("은", "를", "에서", ...) or noun predicate
// ending ("입니다", "합니다", "할", ...) that leaves two syllables or more;
// an all-Hangul stem of two syllables or more is a key of its own ("가격은
// 무료입니다" gives "가격", "무료"), and a verb or adjective form of three
// syllables or more ending in "니다" or "요" ("있습니다") none.
std::vector<std::string> word_keys(std::string_view text);

// Share (0 to 1) of a's word keys that are also word keys of b; 1 when a
// has none.
double text_containment(std::string_view a, std::string_view b);
// The same over word keys already taken (both as word_keys gives them), so
// a text compared with many others is keyed once.
double key_containment(const std::vector<std::string>& a_keys,
                       const std::vector<std::string>& b_keys);

// Near repeats: each text's containment in the other is at least
// kNearDuplicate; the keys form takes word keys already taken.
inline constexpr double kNearDuplicate = 0.7;
bool near_duplicate(std::string_view a, std::string_view b);
bool keys_near_duplicate(const std::vector<std::string>& a_keys,
                         const std::vector<std::string>& b_keys);

// Every run of three consecutive alphanumeric words of the lower-cased text,
// joined with one space; empty for fewer than three words.
WordSet word_trigrams(std::string_view text);

// Number of members the two sets share (walks the smaller set).
std::size_t shared_count(const WordSet& a, const WordSet& b);

}  // namespace quillory::text
