#include "export/pdf/paragraph.hpp"

#include <unicode/utf16.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "export/pdf/layout.hpp"
#include "util/unicode.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {
namespace {

constexpr float kMmPerPt = 0.3527778f;
constexpr char32_t kBox = U'\u25A1';

bool breaks_as_white_space(char32_t c) {
  const bool no_break = c == U'\u00A0' || c == U'\u2007' || c == U'\u202F';
  return !no_break && util::unicode::is_white_space(c);
}

// One character of the paragraph and what it is set with.
struct Char {
  std::size_t at = 0;    // first UTF-16 unit
  std::size_t size = 0;  // 1 or 2 units
  char32_t value = 0;
  ScriptTag script = 0;  // resolved: neutral characters take their neighbours'
  FaceIndex face = 0;
  bool missing = false;  // no face has it: a box in Lato
};

std::vector<Char> decode_chars(std::u16string_view text) {
  std::vector<Char> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    UChar32 c = 0;
    U16_NEXT(text.data(), i, text.size(), c);
    out.push_back({at, i - at, static_cast<char32_t>(c), script_of(static_cast<char32_t>(c))});
  }
  return out;
}

// Neutral characters take the script before them; those at the start, the
// first script after them.
void resolve_scripts(std::vector<Char>& chars) {
  std::optional<ScriptTag> last;
  std::size_t leading = 0;
  for (Char& c : chars) {
    if (!is_neutral_script(c.script)) {
      if (!last) {
        for (std::size_t i = 0; i < leading; ++i) chars[i].script = c.script;
      }
      last = c.script;
    } else if (last) {
      c.script = *last;
    } else {
      ++leading;
    }
  }
}

// A user-perceived character is drawn whole or as one box: when no face
// has one of its characters (a thumb has a face, its skin tone none),
// all of it is a box, in the Lato face that box is drawn in.
void box_whole_clusters(std::vector<Char>& chars, std::u16string_view text) {
  std::size_t first = 0;
  for (std::size_t end : util::unicode::grapheme_ends(text)) {
    std::size_t last = first;
    const Char* box = nullptr;
    for (; last < chars.size() && chars[last].at < end; ++last) {
      if (chars[last].missing && box == nullptr) box = &chars[last];
    }
    for (std::size_t i = first; box != nullptr && i < last; ++i) {
      chars[i].missing = true;
      chars[i].face = box->face;
    }
    first = last;
  }
}

std::string cluster_text(std::u16string_view units, bool right_to_left) {
  if (!right_to_left) return util::unicode::utf16_to_utf8(units);
  std::u32string chars = util::unicode::decode(util::unicode::utf16_to_utf8(units));
  std::ranges::reverse(chars);
  return util::unicode::encode(chars);
}

void place_cluster(PlacedRun& run, std::span<const ShapedGlyph> glyphs, std::u16string_view text,
                   bool right_to_left, double upem) {
  std::size_t carrier = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (glyphs[k].x_offset == 0 && glyphs[k].y_offset == 0) {
      carrier = k;
      break;
    }
  }
  double span = 0;
  for (const ShapedGlyph& g : glyphs) span += g.advance * 1000.0 / upem;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const ShapedGlyph& g = glyphs[k];
    PlacedGlyph placed{g.glyph,
                       "",
                       g.advance * 1000.0 / upem,
                       g.x_offset * 1000.0 / upem,
                       g.y_offset * 1000.0 / upem,
                       std::nullopt};
    if (k == carrier) {
      placed.text = cluster_text(text, right_to_left);
      if (glyphs.size() > 1) placed.span = span;
    }
    run.glyphs.push_back(std::move(placed));
  }
}

bool same_item(const Char& a, const Char& b, uint8_t level_a, uint8_t level_b) {
  return a.face == b.face && a.missing == b.missing && a.script == b.script && level_a == level_b;
}

}  // namespace

Paragraph::Paragraph(const PdfFaces& faces, std::span<const TextRun> runs, float size_pt,
                     WhiteSpace spaces, util::unicode::BaseDirection base)
    : faces_(faces), size_pt_(size_pt) {
  join(runs, spaces);
  auto bidi = util::unicode::bidi_levels(text_, base);
  levels_ = std::move(bidi.levels);
  right_to_left_ = bidi.right_to_left;
  itemize();
  for (Item& item : items_) shape(item);
  measure();
}

// Cleaned texts one after another; when collapsing, any run of white
// space, also across runs, becomes one space in the style of the run where
// it began, and none is left at either end. A no-break space is no such
// white space: it stays where it is and binds its neighbours.
void Paragraph::join(std::span<const TextRun> runs, WhiteSpace spaces) {
  bool pending_space = false;
  FaceStyle space_style = FaceStyle::regular;
  for (const TextRun& run : runs) {
    const FaceStyle style = run_face(run.bold, run.italic);
    const std::string cleaned = sanitize_pdf_text(run.text);
    for (util::unicode::Scalar s : util::unicode::scalars(cleaned)) {
      if (spaces == WhiteSpace::collapse && breaks_as_white_space(s.value)) {
        if (!pending_space) space_style = style;
        pending_space = true;
        continue;
      }
      if (pending_space && !text_.empty()) {
        text_.push_back(u' ');
        styles_.push_back(space_style);
      }
      pending_space = false;
      const std::u16string units = util::unicode::to_utf16(cleaned.substr(s.offset, s.size));
      text_ += units;
      styles_.insert(styles_.end(), units.size(), style);
    }
  }
}

void Paragraph::itemize() {
  std::vector<Char> chars = decode_chars(text_);
  resolve_scripts(chars);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    Char& c = chars[i];
    const FaceStyle style = styles_[c.at];
    // A combining mark stays with its base when the base's face has it.
    if (util::unicode::is_combining_mark(c.value) && i > 0 && !chars[i - 1].missing &&
        faces_.face(chars[i - 1].face).glyph_for(c.value)) {
      c.face = chars[i - 1].face;
      continue;
    }
    auto face = faces_.face_for(c.value, family_for_script(c.script), style);
    c.face = face.value_or(faces_.face_of(FaceFamily::lato, style));
    c.missing = !face;
  }
  box_whole_clusters(chars, text_);
  for (const Char& c : chars) has_missing_ = has_missing_ || c.missing;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const Char& c = chars[i];
    if (i > 0 && same_item(chars[i - 1], c, levels_[chars[i - 1].at], levels_[c.at])) {
      items_.back().end = c.at + c.size;
      continue;
    }
    items_.push_back({.start = c.at,
                      .end = c.at + c.size,
                      .face = c.face,
                      .level = levels_[c.at],
                      .script = c.script,
                      .boxes = c.missing});
  }
}

// Boxes are one glyph per grapheme cluster (an emoji with its skin tone is
// one box), in visual order like shaped glyphs.
void Paragraph::shape(Item& item) const {
  const bool rtl = item.level % 2 == 1;
  if (!item.boxes) {
    item.glyphs =
        faces_.shaper(item.face).shape(text_, item.start, item.end - item.start, rtl, item.script);
    return;
  }
  const FontFace& face = faces_.face(item.face);
  const uint32_t box = face.glyph_for(kBox).value_or(0);
  const int32_t advance = face.advance(box).value_or(0);
  std::size_t at = item.start;
  const std::u16string_view units = std::u16string_view(text_).substr(at, item.end - at);
  for (std::size_t end : util::unicode::grapheme_ends(units)) {
    item.glyphs.push_back({box, static_cast<uint32_t>(at), advance, 0, 0});
    at = item.start + end;
  }
  if (rtl) std::ranges::reverse(item.glyphs);
}

void Paragraph::measure() {
  std::vector<double> by_unit(text_.size(), 0.0);
  for (const Item& item : items_) {
    const double scale = size_pt_ * kMmPerPt / faces_.face(item.face).units_per_em();
    for (const ShapedGlyph& g : item.glyphs) {
      if (g.cluster < by_unit.size()) by_unit[g.cluster] += g.advance * scale;
    }
  }
  advance_.assign(text_.size() + 1, 0.0);
  for (std::size_t i = 0; i < by_unit.size(); ++i) advance_[i + 1] = advance_[i] + by_unit[i];
}

double Paragraph::width(std::size_t start, std::size_t end) const {
  end = std::min(end, text_.size());
  return start < end ? advance_[end] - advance_[start] : 0.0;
}

std::size_t Paragraph::trim_end(std::size_t start, std::size_t end) const {
  end = std::min(end, text_.size());
  while (end > start && text_[end - 1] == u' ') --end;
  return end;
}

std::vector<PlacedRun> Paragraph::line(std::size_t start, std::size_t end) const {
  std::vector<PlacedRun> pieces;
  std::vector<uint8_t> levels;
  // Items follow each other in the text: only those the line overlaps are
  // looked at, so a line costs its own length, not the paragraph's.
  auto item =
      std::ranges::partition_point(items_, [start](const Item& i) { return i.end <= start; });
  for (; item != items_.end() && item->start < end; ++item) {
    const std::size_t s = std::max(start, item->start);
    const std::size_t e = std::min(end, item->end);
    if (s >= e) continue;
    pieces.push_back(place(*item, s, e));
    levels.push_back(item->level);
  }
  // Neighbours on the line in one face are drawn as one run.
  std::vector<PlacedRun> out;
  out.reserve(pieces.size());
  for (std::size_t logical : util::unicode::visual_order(levels)) {
    PlacedRun& piece = pieces[logical];
    if (!out.empty() && out.back().face == piece.face) {
      std::ranges::move(piece.glyphs, std::back_inserter(out.back().glyphs));
      out.back().width_mm += piece.width_mm;
    } else {
      out.push_back(std::move(piece));
    }
  }
  return out;
}

// The glyphs of the item's characters in [start, end), each cluster's text
// on one carrier glyph: the first in drawing order that sits on the pen,
// declared as wide as the cluster when it has more glyphs. A right-to-left
// cluster's characters are stored last to first: readers take the glyphs
// of right-to-left text from the left and turn their characters around.
PlacedRun Paragraph::place(const Item& item, std::size_t start, std::size_t end) const {
  const double upem = faces_.face(item.face).units_per_em();
  const bool rtl = item.level % 2 == 1;
  PlacedRun run{.face = item.face};
  const std::vector<ShapedGlyph>& glyphs = item.glyphs;
  const auto [first, last] = glyphs_within(item, start, end);
  // Clusters are monotone: the glyphs of one cluster are next to each
  // other, and the cluster that follows in the text is the next group to
  // the right (left to right) or the one before (right to left).
  for (std::size_t i = first; i < last;) {
    std::size_t j = i;
    while (j < last && glyphs[j].cluster == glyphs[i].cluster) ++j;
    const uint32_t cluster = glyphs[i].cluster;
    std::size_t next = item.end;
    if (!rtl && j < glyphs.size()) next = glyphs[j].cluster;
    if (rtl && i > 0) next = glyphs[i - 1].cluster;
    place_cluster(run, std::span(glyphs).subspan(i, j - i),
                  std::u16string_view(text_).substr(cluster, std::min(next, end) - cluster), rtl,
                  upem);
    i = j;
  }
  run.width_mm = 0;
  for (const PlacedGlyph& g : run.glyphs) run.width_mm += g.advance / 1000.0 * size_pt_ * kMmPerPt;
  return run;
}

// The glyphs whose clusters start in [start, end): one stretch of the
// item's glyphs, as clusters rise from left to right in a left-to-right
// item and fall in a right-to-left one.
std::pair<std::size_t, std::size_t> Paragraph::glyphs_within(const Item& item, std::size_t start,
                                                             std::size_t end) {
  const std::vector<ShapedGlyph>& glyphs = item.glyphs;
  auto index = [&glyphs](std::size_t at, bool rtl) {
    auto it = rtl ? std::ranges::partition_point(
                        glyphs, [at](const ShapedGlyph& g) { return g.cluster >= at; })
                  : std::ranges::partition_point(
                        glyphs, [at](const ShapedGlyph& g) { return g.cluster < at; });
    return static_cast<std::size_t>(it - glyphs.begin());
  };
  const bool rtl = item.level % 2 == 1;
  return rtl ? std::pair(index(end, true), index(start, true))
             : std::pair(index(start, false), index(end, false));
}

}  // namespace quillory::exports::pdf
