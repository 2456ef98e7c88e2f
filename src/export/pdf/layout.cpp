#include "export/pdf/layout.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "export/pdf/writer.hpp"
#include "util/unicode.hpp"

namespace quillory::exports::pdf {
namespace {

constexpr float kMmPerPt = 0.3527778f;
constexpr double kQuoteBarXmm = 21.5;
constexpr Rgb kQuoteBarColor{0.6, 0.7, 0.95};
constexpr double kQuoteBarWidthPt = 1.6;
constexpr float kHeadingReserveMm = 14;

constexpr Rgb kHeadingBlue{0.145, 0.388, 0.921};
constexpr Rgb kHeadingDark{0.07, 0.09, 0.15};
constexpr Rgb kBodyColor{0.13, 0.14, 0.17};

// Indexed by Block: size, line height, x, width, colour, keep, before,
// after, reserve.
constexpr std::array<BlockStyle, 8> kBlockStyles = {{
    {22, 9.5f, 20, 170, kHeadingBlue, 2, 0, 3.0f, true},
    {15, 7, 20, 170, kHeadingDark, 2, 8, 1.8f, true},
    {12.5f, 6, 20, 170, kHeadingDark, 2, 5, 1.8f, true},
    {11, 5.5f, 20, 170, {0.2, 0.22, 0.28}, 2, 3.5f, 1.8f, true},
    {10.5f, 5.5f, 20, 170, kBodyColor, 2, 0, 2.8f, false},
    {10.5f, 5.5f, 28, 162, kBodyColor, 2, 0, 1.2f, false},
    {10.5f, 5.5f, 27, 163, {0.3, 0.32, 0.4}, 2, 0, 3.0f, false},
    {8.5f, 4.2f, 20, 170, {0.42, 0.44, 0.5}, 1, 0, 0, false},
}};

std::size_t face_index(FaceStyle style) { return static_cast<std::size_t>(style); }

FaceStyle face_of(const TextRun& run) { return run_face(run.bold, run.italic); }

bool same_flags(const TextRun& a, const TextRun& b) {
  return a.bold == b.bold && a.italic == b.italic;
}

bool is_dropped(char32_t c) {
  return c == U'\u200B' || c == U'\u200D' || c == U'\uFE0F' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

using Line = std::vector<TextRun>;

// The first phase of flow_text: lines of runs, none empty.
class LineBreaker {
 public:
  LineBreaker(const PdfLayout& layout, const BlockStyle& style) : layout_(layout), style_(style) {}

  std::vector<Line> take(std::span<const TextRun> runs) {
    for (const TextRun& run : runs) {
      std::string cleaned = sanitize_pdf_text(run.text, layout_.faces.regular);
      for (std::string_view word : util::unicode::split_white_space(cleaned)) place(word, run);
    }
    std::erase_if(lines_, [](const Line& line) { return line.empty(); });
    return std::move(lines_);
  }

 private:
  float width(std::string_view text, const TextRun& style) const {
    return measure_text_width(layout_, text, face_of(style), style_.size_pt);
  }

  void place(std::string_view word, const TextRun& style) {
    const float w = width(word, style);
    const float space = width(" ", style);
    if (!lines_.back().empty() && line_width_ + space + w > style_.width) new_line();
    const float lead = lines_.back().empty() ? 0 : space;
    if (w > style_.width) return cut(word, style);
    std::string text = lead > 0 ? " " + std::string(word) : std::string(word);
    Line& line = lines_.back();
    if (!line.empty() && same_flags(line.back(), style)) {
      line.back().text += text;
    } else {
      line.push_back({std::move(text), style.bold, style.italic});
    }
    line_width_ += w + lead;
  }

  // A word wider than the block, cut between characters; it starts on an
  // empty line because place() has just opened one.
  void cut(std::string_view word, const TextRun& style) {
    std::string piece;
    for (util::unicode::Scalar c : util::unicode::scalars(word)) {
      std::string_view bytes = word.substr(c.offset, c.size);
      if (!piece.empty() && width(piece + std::string(bytes), style) > style_.width) {
        lines_.back().push_back({std::move(piece), style.bold, style.italic});
        new_line();
        piece.clear();
      }
      piece += bytes;
    }
    line_width_ = width(piece, style);
    lines_.back().push_back({std::move(piece), style.bold, style.italic});
  }

  void new_line() {
    lines_.emplace_back();
    line_width_ = 0;
  }

  const PdfLayout& layout_;
  const BlockStyle& style_;
  std::vector<Line> lines_ = std::vector<Line>(1);
  float line_width_ = 0;
};

void draw_lines(PdfLayout& layout, std::span<const Line> lines, const BlockStyle& style,
                std::optional<std::string_view> prefix) {
  const auto together = std::min<std::size_t>(static_cast<std::size_t>(style.keep), lines.size());
  ensure_space(layout, static_cast<float>(together) * style.line_height);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ensure_space(layout, style.line_height);
    PdfCanvas& canvas = current_layer(layout);
    canvas.set_fill_color(style.color);
    const float baseline = kPageHeightMm - (layout.y + kBaselineRatio * style.line_height);
    if (i == 0 && prefix) {
      std::string cleaned = sanitize_pdf_text(*prefix, layout.faces.regular);
      float w = measure_text_width(layout, cleaned, FaceStyle::regular, style.size_pt);
      canvas.text(cleaned, layout.fonts[face_index(FaceStyle::regular)], style.size_pt,
                  style.x - w - kPrefixGapMm, baseline);
    }
    float x = style.x;
    for (const TextRun& run : lines[i]) {
      FaceStyle face = face_of(run);
      canvas.text(run.text, layout.fonts[face_index(face)], style.size_pt, x, baseline);
      x += measure_text_width(layout, run.text, face, style.size_pt);
    }
    layout.y += style.line_height;
  }
}

// The bar left of a quote, from where it started to 1 mm above where it
// ended, when it stayed on one page.
void draw_quote_bar(PdfLayout& layout, float y0) {
  PdfCanvas& canvas = current_layer(layout);
  canvas.set_stroke_color(kQuoteBarColor);
  canvas.set_line_width(kQuoteBarWidthPt);
  const double x = kQuoteBarXmm * kPtPerMm;
  const std::array<PointPt, 2> bar = {PointPt{x, (kPageHeightMm - y0) * kPtPerMm},
                                      PointPt{x, (kPageHeightMm - (layout.y - 1)) * kPtPerMm}};
  canvas.polyline(bar);
}

}  // namespace

const BlockStyle& block_style(Block block) { return kBlockStyles[static_cast<std::size_t>(block)]; }

FaceStyle run_face(bool bold, bool italic) {
  if (bold) return FaceStyle::bold;
  return italic ? FaceStyle::italic : FaceStyle::regular;
}

std::string sanitize_pdf_text(std::string_view text, const FontFace& regular) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (util::unicode::Scalar s : util::unicode::scalars(text)) {
    const char32_t c = s.value;
    const bool after_cr = previous == U'\r';
    previous = c;
    if (c == U'\n' && after_cr) continue;  // CR LF is one break
    if (c == U'\t' || c == U'\u00A0' || c == U'\u202F' || c == U'\r' || c == U'\n') {
      out += ' ';
    } else if (is_dropped(c)) {
      continue;
    } else if (regular.glyph_for(c)) {
      out += text.substr(s.offset, s.size);
    } else {
      out += '?';
    }
  }
  return out;
}

float measure_text_width(const PdfLayout& layout, std::string_view text, FaceStyle style,
                         float size_pt) {
  const FontFace& face = layout.faces.face(style);
  const auto units = static_cast<float>(face.units_per_em());
  float width = 0;
  for (util::unicode::Scalar s : util::unicode::scalars(text)) {
    auto glyph = face.glyph_for(s.value);
    if (!glyph) continue;
    auto advance = face.advance(*glyph);
    if (!advance) continue;
    width += static_cast<float>(*advance) / units * size_pt * kMmPerPt;
  }
  return width;
}

std::vector<TextRun> collect_text_runs(const nlohmann::json& node) {
  std::vector<TextRun> runs;
  if (!node.is_object()) return runs;
  auto content = node.find("content");
  if (content == node.end() || !content->is_array()) return runs;
  for (const nlohmann::json& element : *content) {
    if (!element.is_object()) continue;
    auto text = element.find("text");
    if (text == element.end() || !text->is_string() || text->get_ref<const std::string&>().empty())
      continue;
    TextRun run{text->get<std::string>()};
    auto marks = element.find("marks");
    if (marks != element.end() && marks->is_array()) {
      for (const nlohmann::json& mark : *marks) {
        if (!mark.is_object()) continue;
        auto type = mark.find("type");
        if (type == mark.end()) continue;
        run.bold = run.bold || *type == "bold";
        run.italic = run.italic || *type == "italic";
      }
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

void ensure_space(PdfLayout& layout, float needed) {
  if (layout.y + needed <= kBottomMm) return;
  layout.pages.push_back(&layout.document.add_page(kPageWidthMm, kPageHeightMm, kLayerName));
  layout.y = kTopMm;
}

PdfCanvas& current_layer(PdfLayout& layout) { return *layout.pages.back(); }

void flow_text(PdfLayout& layout, std::span<const TextRun> runs, const BlockStyle& style,
               std::optional<std::string_view> prefix) {
  std::vector<Line> lines = LineBreaker(layout, style).take(runs);
  if (!lines.empty()) draw_lines(layout, lines, style, prefix);
}

void lay_out_block(PdfLayout& layout, Block block, std::span<const TextRun> runs,
                   std::optional<std::string_view> prefix) {
  const BlockStyle& style = block_style(block);
  layout.y += style.before;
  if (style.reserve) ensure_space(layout, 2 * style.line_height + kHeadingReserveMm);
  const float y0 = layout.y;
  const std::size_t pages = layout.pages.size();
  flow_text(layout, runs, style, prefix);
  if (block == Block::quote && layout.pages.size() == pages) draw_quote_bar(layout, y0);
  layout.y += style.after;
}

}  // namespace quillory::exports::pdf
