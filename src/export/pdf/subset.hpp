// A font file cut down to the glyphs a document uses, by HarfBuzz's
// subsetter: outlines, metrics and names of those glyphs only, without
// hinting or layout tables (the text is shaped before it is drawn), glyphs
// renumbered from 0 (.notdef always kept).
//
// Pure; any thread. The bytes are copied into the result.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace quillory::exports::pdf {

struct SubsetFont {
  std::string bytes;                           // a TrueType file
  std::map<uint32_t, uint32_t> new_glyph_ids;  // by the original glyph id
};

// The error is one sentence when the bytes are no font HarfBuzz can cut.
std::expected<SubsetFont, std::string> subset_font(std::string_view font,
                                                   std::span<const uint32_t> glyphs);

}  // namespace quillory::exports::pdf
