#include "util/unicode_layout.hpp"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <memory>

#include "util/unicode.hpp"

namespace quillory::util::unicode {
namespace {

struct BreakIteratorCloser {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct BidiCloser {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

const UChar* icu(std::u16string_view text) { return reinterpret_cast<const UChar*>(text.data()); }

// The boundaries an ICU break iterator of `kind` finds after 0 ("" is the
// root locale, never the process one). Without ICU's break data the text
// is one piece.
std::vector<std::size_t> boundaries(UBreakIteratorType kind, std::u16string_view text) {
  std::vector<std::size_t> out;
  if (text.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  const std::unique_ptr<UBreakIterator, BreakIteratorCloser> it(
      ubrk_open(kind, "", icu(text), static_cast<int32_t>(text.size()), &err));
  if (U_FAILURE(err)) return {text.size()};
  ubrk_first(it.get());
  for (int32_t at = ubrk_next(it.get()); at != UBRK_DONE; at = ubrk_next(it.get()))
    out.push_back(static_cast<std::size_t>(at));
  return out;
}

}  // namespace

// Through our own decoder, so ICU sees exactly the characters decode()
// reports (ill-formed bytes already turned into U+FFFD).
std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (Scalar c : scalars(utf8)) {
    if (c.value < 0x10000) {
      out.push_back(static_cast<char16_t>(c.value));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c.value)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c.value)));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    append_utf8(out, U_IS_SURROGATE(c) ? kReplacement : static_cast<char32_t>(c));
  }
  return out;
}

std::vector<std::size_t> line_break_offsets(std::u16string_view text) {
  return boundaries(UBRK_LINE, text);
}

std::vector<std::size_t> grapheme_ends(std::u16string_view text) {
  return boundaries(UBRK_CHARACTER, text);
}

// Regional indicators (the halves of a flag) are shown as emoji by default.
bool is_emoji_cluster(std::u16string_view cluster) {
  bool emoji_base = false;  // "☺", "#", "1": emoji only when asked to be
  std::size_t i = 0;
  while (i < cluster.size()) {
    UChar32 c = 0;
    U16_NEXT(cluster.data(), i, cluster.size(), c);
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return true;
    if ((c == 0xFE0F || c == 0x20E3) && emoji_base) return true;
    emoji_base = emoji_base || u_hasBinaryProperty(c, UCHAR_EMOJI);
  }
  return false;
}

BidiLevels bidi_levels(std::u16string_view text, BaseDirection base) {
  BidiLevels out;
  out.right_to_left = base == BaseDirection::right_to_left;
  out.levels.assign(text.size(), 0);
  if (text.empty()) return out;
  UErrorCode err = U_ZERO_ERROR;
  const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
  UBiDiLevel level = UBIDI_DEFAULT_LTR;
  if (base == BaseDirection::left_to_right) level = UBIDI_LTR;
  if (base == BaseDirection::right_to_left) level = UBIDI_RTL;
  ubidi_setPara(bidi.get(), icu(text), static_cast<int32_t>(text.size()), level, nullptr, &err);
  if (U_FAILURE(err)) return out;  // every character left to right
  const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &err);
  if (U_FAILURE(err) || levels == nullptr) return out;
  out.levels.assign(levels, levels + text.size());
  out.right_to_left = ubidi_getParaLevel(bidi.get()) % 2 == 1;
  return out;
}

std::vector<std::size_t> visual_order(std::span<const uint8_t> run_levels) {
  std::vector<int32_t> map(run_levels.size());
  if (!run_levels.empty())
    ubidi_reorderVisual(run_levels.data(), static_cast<int32_t>(run_levels.size()), map.data());
  return {map.begin(), map.end()};
}

}  // namespace quillory::util::unicode
