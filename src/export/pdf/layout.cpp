/*
 * Sets runs of text as blocks on A4 pages, moving the cursor `layout.y` down from the top edge.
 * lay_out_block adds the spacing around a block, flow_text shapes the runs and breaks them into
 * lines, and draw_lines places each line. On the way ensure_space may add a page and reset the
 * cursor, so a canvas must be fetched with current_layer after that call, not before. The
 * functions that draw text also raise `missing_characters`, which nothing here lowers again.
 */
#include "export/pdf/layout.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "export/pdf/line_breaker.hpp"
#include "export/pdf/paragraph.hpp"
#include "export/pdf/writer.hpp"
#include "util/unicode.hpp"

namespace quillory::exports::pdf {
namespace {

// This lies 5.5 mm left of the quote text, which starts at 27 in kBlockStyles; the two need to
// change together.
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

// The range below 0x20 includes tab, CR and LF, so sanitize_pdf_text must turn those into spaces
// before it asks here. U+200C is not listed and stays in the text.
bool is_dropped(char32_t c) {
  return c == U'\u200B' || c == U'\u200D' || c == U'\uFE0F' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

TextRun run_in(std::string_view text, FaceStyle style) {
  return {std::string(text), style == FaceStyle::bold, style == FaceStyle::italic};
}

// Draws the pieces of one line, placed from x left to right; the width
// drawn. A right-to-left line's pieces are drawn from the right, in
// reading order, so the file's text follows it.
double draw_pieces(PdfLayout& layout, PdfCanvas& canvas, std::span<const PlacedRun> pieces,
                   float size_pt, double x, double baseline, bool right_to_left = false) {
  // Positions are fixed left to right before anything is drawn, so the drawing order can be
  // reversed without moving a piece. Widths 10 and 20 from x = 20 start at 20 and 30; a
  // right-to-left line draws the one at 30 first.
  std::vector<double> starts;
  double width = 0;
  for (const PlacedRun& piece : pieces) {
    starts.push_back(x + width);
    width += piece.width_mm;
  }
  for (std::size_t n = 0; n < pieces.size(); ++n) {
    const std::size_t i = right_to_left ? pieces.size() - 1 - n : n;
    // A piece without glyphs draws nothing, but its width has already shifted the pieces after it.
    if (!pieces[i].glyphs.empty())
      canvas.glyphs(pieces[i].glyphs, layout.fonts[pieces[i].face], size_pt, starts[i], baseline);
  }
  return width;
}

// The prefix in Regular, 1.6 mm before where the line's text starts.
void draw_prefix(PdfLayout& layout, PdfCanvas& canvas, std::string_view prefix,
                 const BlockStyle& style, bool right_to_left, double left, double right,
                 double baseline) {
  const std::array<TextRun, 1> runs = {run_in(prefix, FaceStyle::regular)};
  const Paragraph paragraph(layout.faces, runs, style.size_pt);
  const double w = paragraph.width(0, paragraph.text().size());
  // A 4 mm prefix before text at 28 starts at 28 − 4 − 1.6 = 22.4. On a right-to-left line it
  // starts 1.6 mm past the right edge instead.
  const double x = right_to_left ? right + kPrefixGapMm : left - w - kPrefixGapMm;
  draw_pieces(layout, canvas, paragraph.line(0, paragraph.text().size()), style.size_pt, x,
              baseline);
  layout.missing_characters = layout.missing_characters || paragraph.has_missing();
}

void draw_lines(PdfLayout& layout, const Paragraph& paragraph, std::span<const LineRange> lines,
                const BlockStyle& style, std::optional<std::string_view> prefix) {
  const bool rtl = paragraph.right_to_left();
  // A right-to-left block is the left-to-right one mirrored on the page.
  const double left = rtl ? kPageWidthMm - style.x - style.width : style.x;
  const double right = left + style.width;
  // The cap keeps a one-line block from asking for the room of two lines.
  const auto together = std::min<std::size_t>(static_cast<std::size_t>(style.keep), lines.size());
  ensure_space(layout, static_cast<float>(together) * style.line_height);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ensure_space(layout, style.line_height);
    // Fetched anew for each line, since ensure_space may just have added a page; the colour is set
    // again for the same reason.
    PdfCanvas& canvas = current_layer(layout);
    canvas.set_fill_color(style.color);
    // The cursor counts from the top and the canvas from the bottom: at y = 22 with a 5.5 mm line
    // the baseline is 297 − (22 + 4.07) = 270.93.
    const float baseline = kPageHeightMm - (layout.y + kBaselineRatio * style.line_height);
    if (i == 0 && prefix) draw_prefix(layout, canvas, *prefix, style, rtl, left, right, baseline);
    const double width = paragraph.width(lines[i].start, lines[i].end);
    draw_pieces(layout, canvas, paragraph.line(lines[i].start, lines[i].end), style.size_pt,
                rtl ? right - width : left, baseline, rtl);
    layout.y += style.line_height;
  }
}

// The bar beside a quote, from where it started to 1 mm above where it
// ended, when it stayed on one page.
void draw_quote_bar(PdfLayout& layout, float y0, bool right_to_left) {
  PdfCanvas& canvas = current_layer(layout);
  canvas.set_stroke_color(kQuoteBarColor);
  canvas.set_line_width(kQuoteBarWidthPt);
  const double x = (right_to_left ? kPageWidthMm - kQuoteBarXmm : kQuoteBarXmm) * kPtPerMm;
  // A quote from 50 to 66.5 gets a bar from 247 down to 231.5 mm above the bottom edge, converted
  // to points. Both ends go on the current page, so the caller must check that the quote stayed on
  // it.
  const std::array<PointPt, 2> bar = {PointPt{x, (kPageHeightMm - y0) * kPtPerMm},
                                      PointPt{x, (kPageHeightMm - (layout.y - 1)) * kPtPerMm}};
  canvas.polyline(bar);
}

}  // namespace

// The enum value is the row number, so kBlockStyles must keep the order of Block.
const BlockStyle& block_style(Block block) { return kBlockStyles[static_cast<std::size_t>(block)]; }

FaceStyle run_face(bool bold, bool italic) {
  if (bold) return FaceStyle::bold;
  return italic ? FaceStyle::italic : FaceStyle::regular;
}

std::string sanitize_pdf_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (util::unicode::Scalar s : util::unicode::scalars(text)) {
    const char32_t c = s.value;
    // Read before `previous` is overwritten. `previous` also advances for a skipped LF, so CR LF
    // LF gives two spaces: one for the pair and one for the second LF.
    const bool after_cr = previous == U'\r';
    previous = c;
    if (c == U'\n' && after_cr) continue;  // CR LF is one break
    if (c == U'\t' || c == U'\r' || c == U'\n') {
      out += ' ';
    } else if (!is_dropped(c)) {
      util::unicode::append_utf8(out, c);  // ill-formed bytes become U+FFFD
    }
  }
  return out;
}

float measure_text_width(const PdfLayout& layout, std::string_view text, FaceStyle style,
                         float size_pt) {
  const std::array<TextRun, 1> runs = {run_in(text, style)};
  // Built the same way as in draw_text_line, with white space kept, so the result can be used to
  // place text drawn by that function.
  const Paragraph paragraph(layout.faces, runs, size_pt, WhiteSpace::keep);
  return static_cast<float>(paragraph.width(0, paragraph.text().size()));
}
// Elements of an unexpected shape are skipped without an error, so a malformed node yields fewer
// runs or none.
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
        // The flags only accumulate, so a later mark cannot undo an earlier one. A `type` that is
        // not a string compares unequal and changes nothing.
        run.bold = run.bold || *type == "bold";
        run.italic = run.italic || *type == "italic";
      }
    }
    runs.push_back(std::move(run));
  }
  return runs;
}

void ensure_space(PdfLayout& layout, float needed) {
  // Reaching 273 exactly still fits: y = 267.5 with a 5.5 mm line stays on the page. At most one
  // page is added per call, and `needed` is not tested against the new page.
  if (layout.y + needed <= kBottomMm) return;
  // Only the canvas's address is kept, so the document must leave earlier canvases where they are.
  layout.pages.push_back(&layout.document.add_page(kPageWidthMm, kPageHeightMm, kLayerName));
  layout.y = kTopMm;
}

// `pages` is never empty here, because the constructor puts the first page in it.
PdfCanvas& current_layer(PdfLayout& layout) { return *layout.pages.back(); }

Flowed flow_text(PdfLayout& layout, std::span<const TextRun> runs, const BlockStyle& style,
                 std::optional<std::string_view> prefix) {
  const Paragraph paragraph(layout.faces, runs, style.size_pt, WhiteSpace::collapse,
                            layout.direction);
  const std::vector<LineRange> lines = break_lines(paragraph, style.width);
  // Leaves before the prefix is drawn, so a list item without text shows no bullet or number, and
  // the result reads as left-to-right.
  if (lines.empty()) return {};
  layout.missing_characters = layout.missing_characters || paragraph.has_missing();
  draw_lines(layout, paragraph, lines, style, prefix);
  return {paragraph.right_to_left()};
}

void draw_text_line(PdfLayout& layout, PdfCanvas& canvas, std::string_view text, FaceStyle style,
                    float size_pt, double x_mm, double baseline_mm) {
  const std::array<TextRun, 1> runs = {run_in(text, style)};
  const Paragraph paragraph(layout.faces, runs, size_pt, WhiteSpace::keep);
  draw_pieces(layout, canvas, paragraph.line(0, paragraph.text().size()), size_pt, x_mm,
              baseline_mm);
  layout.missing_characters = layout.missing_characters || paragraph.has_missing();
}

void lay_out_block(PdfLayout& layout, Block block, std::span<const TextRun> runs,
                   std::optional<std::string_view> prefix) {
  const BlockStyle& style = block_style(block);
  layout.y += style.before;
  // A level-one heading asks for 2 × 9.5 + 14 = 33 mm, so it moves to a new page once the cursor
  // is below 240. The move resets the cursor to 22, which drops the space added just before.
  if (style.reserve) ensure_space(layout, 2 * style.line_height + kHeadingReserveMm);
  // Both values are taken after the spacing and any reservation, so they describe where the text
  // itself begins. An equal page count afterwards shows that y0 and the cursor belong to the same
  // page.
  const float y0 = layout.y;
  const std::size_t pages = layout.pages.size();
  const Flowed flowed = flow_text(layout, runs, style, prefix);
  if (block == Block::quote && layout.pages.size() == pages)
    draw_quote_bar(layout, y0, flowed.right_to_left);
  // No room is checked for this space; the next ensure_space call deals with a cursor that has
  // passed the bottom.
  layout.y += style.after;
}

}  // namespace quillory::exports::pdf
