// The text layout of the PDF export: text cleaned of control characters,
// shaped in the embedded faces (paragraph.hpp), broken into lines
// (line_breaker.hpp) and set on A4 pages in the block styles, starting new
// pages as the cursor runs out.
//
// Lengths are millimetres from the top edge of the page (the canvas is
// told bottom-edge coordinates, 297 − y); sizes are points. Widths and the
// cursor are 32-bit floats, as the measures and page tests are defined in
// them. A PdfLayout belongs to one export on one thread and borrows the
// faces and the document; it draws only on the last page's layer.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf/canvas.hpp"
#include "export/pdf/fonts.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {

inline constexpr float kPageWidthMm = 210;
inline constexpr float kPageHeightMm = 297;
inline constexpr std::string_view kLayerName = "Layer";
inline constexpr float kBodyLeftMm = 20;        // left edge of body text
inline constexpr float kBodyWidthMm = 170;      // so the right margin is 20 mm too
inline constexpr float kTopMm = 22;             // the cursor on a new page
inline constexpr float kBottomMm = 273;         // the lowest point content may reach
inline constexpr float kBaselineRatio = 0.74f;  // of the line height, below the line's top
inline constexpr float kPrefixGapMm = 1.6f;     // between a list prefix and the item text
inline constexpr float kListEndGapMm = 1.8f;    // after the last item, beyond its own 1.2

// A run of inline text; bold and italic together are set in Bold.
struct TextRun {
  std::string text;
  bool bold = false;
  bool italic = false;
  bool operator==(const TextRun&) const = default;
};

enum class Block { heading1, heading2, heading3, heading4, paragraph, list_item, quote, caption };

struct BlockStyle {
  float size_pt = 10.5f;       // font size
  float line_height = 5.5f;    // mm
  float x = kBodyLeftMm;       // mm from the left edge
  float width = kBodyWidthMm;  // mm
  Rgb color;                   // fill colour of the text
  int keep = 2;                // leading lines that must fit on the page together
  float before = 0;            // mm the cursor moves before the block
  float after = 0;             // mm the cursor moves after it
  bool reserve = false;        // headings: room for 2 × line height + 14 mm first
};

// The one table of block styles. A caption's space around it is the
// picture placement's, so before and after are 0 here.
const BlockStyle& block_style(Block block);

struct PdfLayout {
  // Starts on `first_page` with the cursor at 22 mm.
  PdfLayout(const PdfFaces& faces, PdfPages& document, std::array<PdfFontId, kFaceCount> fonts,
            PdfCanvas& first_page)
      : faces(faces), document(document), fonts(fonts), pages{&first_page} {}

  const PdfFaces& faces;
  PdfPages& document;
  std::array<PdfFontId, kFaceCount> fonts;  // the embedded font of each face
  std::vector<PdfCanvas*> pages;            // the layer of each page, in creation order
  float y = kTopMm;                         // top of the next thing to draw
  bool missing_characters = false;          // a character no face has was drawn as a box
  // The base direction of every flowed block: the article language's.
  util::unicode::BaseDirection direction = util::unicode::BaseDirection::first_strong;
};

// Bold when bold, else Italic when italic, else Regular.
FaceStyle run_face(bool bold, bool italic);

// The text as it will be printed: a tab becomes a space; CR, LF and CR LF
// become a space too, so lines stay apart as words; U+200B, U+200D, U+FE0F
// and the other control characters are dropped. Every other character
// stays (one no face has is drawn as a box); the no-break spaces U+00A0
// and U+202F stay too, so no line breaks at them ("Pour qui ?", "29 €").
std::string sanitize_pdf_text(std::string_view text);

// The width in mm of the text shaped in the faces of the style (Lato's
// style for its scripts, the fallback faces for the others), at the size.
float measure_text_width(const PdfLayout& layout, std::string_view text, FaceStyle style,
                         float size_pt);

// The inline text of one document node: one run for each element of its
// "content" array whose "text" is a non-empty string, bold or italic by its
// "marks"; nothing is descended into.
std::vector<TextRun> collect_text_runs(const nlohmann::json& node);

// Starts a new page (cursor 22) when y + needed > 273.
void ensure_space(PdfLayout& layout, float needed);
// The layer of the last page.
PdfCanvas& current_layer(PdfLayout& layout);

// What flow_text drew: whether the runs make a right-to-left paragraph
// (set against the right edge of the block mirrored on the page), as the
// layout's base direction says (or, without one, the first strong letter).
struct Flowed {
  bool right_to_left = false;
};

// Joins the runs into one paragraph (white space collapsed), breaks it
// into lines no wider than the style's width where ICU's line breaks
// allow (a piece wider than the block is cut between grapheme clusters)
// and draws them from the cursor down, first checking room for the first
// `keep` lines, then each line. A left-to-right paragraph starts at x;
// a right-to-left one ends at the mirrored edge, 210 − x. The prefix, in
// Regular, ends 1.6 mm before the text's start (left of a left-to-right
// line, right of a right-to-left one). Runs without text draw nothing and
// leave the cursor.
Flowed flow_text(PdfLayout& layout, std::span<const TextRun> runs, const BlockStyle& style,
                 std::optional<std::string_view> prefix = std::nullopt);

// One line of text in one style with its left end at x, on a baseline.
void draw_text_line(PdfLayout& layout, PdfCanvas& canvas, std::string_view text, FaceStyle style,
                    float size_pt, double x_mm, double baseline_mm);

// One block in its style: the space before, a heading's reservation, the
// flowed text, a quote's bar (only when the quote added no page; on the
// right for a right-to-left quote), the space after.
void lay_out_block(PdfLayout& layout, Block block, std::span<const TextRun> runs,
                   std::optional<std::string_view> prefix = std::nullopt);

}  // namespace quillory::exports::pdf
