// ICU's services for laying text out in lines: where a line may break,
// where a user-perceived character (grapheme cluster) ends, and the
// bidirectional levels and visual order of right-to-left text.
//
// Texts are UTF-16 (the form ICU and HarfBuzz share, so offsets are UTF-16
// units); to_utf16 turns any bytes into it, ill-formed ones as U+FFFD.
// Line breaks follow ICU's root rules with its dictionaries: between CJK
// characters, never inside a Thai word. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::util::unicode {

std::u16string to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view text);

// Offsets where a line may start, ascending, each > 0 and the last the
// text's size; empty for an empty text. A break after white space is
// placed after the white space.
std::vector<std::size_t> line_break_offsets(std::u16string_view text);

// The ends of the grapheme clusters, ascending; the last is the size.
std::vector<std::size_t> grapheme_ends(std::u16string_view text);

// Whether one grapheme cluster shows as an emoji: it holds a character
// shown as emoji by default (also each half of a flag), or a pictograph,
// digit or sign asked for as one (U+FE0F) or made a keycap (U+20E3).
bool is_emoji_cluster(std::u16string_view cluster);

// A paragraph's base direction: the one its language fixes, or its first
// strong character's (left to right when it has none).
enum class BaseDirection { first_strong, left_to_right, right_to_left };

// The embedding level of every UTF-16 unit (odd: right to left) under the
// Unicode bidirectional algorithm, in the base direction given.
struct BidiLevels {
  bool right_to_left = false;   // the paragraph's direction
  std::vector<uint8_t> levels;  // one per unit
};
BidiLevels bidi_levels(std::u16string_view text, BaseDirection base = BaseDirection::first_strong);

// The visual order of runs with the given levels (rules L2 of the bidi
// algorithm): out[i] is the logical index of the run shown i-th from the left.
std::vector<std::size_t> visual_order(std::span<const uint8_t> run_levels);

}  // namespace quillory::util::unicode
