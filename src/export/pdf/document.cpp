/*
 * Turns an editor document into the bytes of a tagged PDF with numbered pages. write_article_pdf
 * reads the faces, embeds their fonts and builds the one PdfLayout that the other functions draw
 * through. lay_out_document passes each top-level node to lay_out_node, which picks the function
 * for its kind; that one opens the structure elements around what it draws. Page numbers wait
 * until the last node is laid out, because they print the page total, and saving comes last. A
 * failed read, embed or save returns its error text at once.
 */
#include "export/pdf/document.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "export/pdf/picture.hpp"
#include "export/pdf/writer.hpp"
#include "export/pictures.hpp"
#include "export/render_common.hpp"

namespace quillory::exports::pdf {
namespace {

using nlohmann::json;

constexpr std::string_view kProgramName = "Quillory";
constexpr Rgb kPageNumberColor{0.55, 0.57, 0.62};
constexpr float kPageNumberSizePt = 8.5f;
constexpr float kPageNumberBaselineMm = 12;

// Indexed by the printed level minus one, so the order matters and the length must match the upper
// bound that pdf_heading_level clamps to.
constexpr std::array<Block, 4> kHeadingBlocks = {Block::heading1, Block::heading2, Block::heading3,
                                                 Block::heading4};

// The runs of each child of the node, one after another in one flow, with
// a space between children.
std::vector<TextRun> children_runs(const json& node) {
  std::vector<TextRun> runs;
  for (const json& child : node_content(node)) {
    std::vector<TextRun> more = collect_text_runs(child);
    if (more.empty()) continue;
    // Children without runs were passed over above, so they add no extra space: "ab", an empty
    // child and "cd" give "ab", " ", "cd".
    if (!runs.empty()) runs.push_back(TextRun{" "});
    std::ranges::move(more, std::back_inserter(runs));
  }
  return runs;
}

void lay_out_heading(PdfLayout& layout, const json& node) {
  // Only the text of the runs is kept, so italic or bold inside a heading has no effect.
  std::string text;
  for (const TextRun& run : collect_text_runs(node)) text += run.text;
  const std::array<TextRun, 1> runs = {TextRun{std::move(text), true, false}};
  const int level = pdf_heading_level(node);
  const StructureScope heading(layout.document, fmt::format("H{}", level));
  lay_out_block(layout, kHeadingBlocks[static_cast<std::size_t>(level - 1)], runs);
}

void lay_out_list(PdfLayout& layout, const json& node, BlockKind kind) {
  const json& items = node_content(node);
  const StructureScope list(layout.document, "L");
  std::size_t number = 0;
  for (const json& item : items) {
    ++number;
    const std::string prefix =
        kind == BlockKind::bullet_list ? std::string("\u2022") : fmt::format("{}.", number);
    // Ends with each turn of the loop, so the items are siblings inside "L" and not nested in one
    // another.
    const StructureScope list_item(layout.document, "LI");
    lay_out_block(layout, Block::list_item, children_runs(item), prefix);
  }
  if (!items.empty()) layout.y += kListEndGapMm;
}

void lay_out_picture(PdfLayout& layout, const json& node, const PictureLoader& loader) {
  std::optional<std::string> bytes = loader(string_attr(node, "src"));
  // Leaves before the Figure element is opened, so a picture without bytes puts no empty element
  // into the structure.
  if (!bytes) return;
  // What a reader that reads aloud says for the picture: its alt text, or
  // its caption when it has none.
  std::string_view alt = string_attr(node, "alt");
  if (alt.empty()) alt = string_attr(node, "caption");
  const StructureScope figure(layout.document, "Figure", sanitize_pdf_text(alt));
  place_pdf_image(layout, std::move(*bytes), string_attr(node, "caption"));
}

void lay_out_node(PdfLayout& layout, const json& node, const PictureLoader& loader) {
  auto kind = block_kind(node);
  if (!kind) return;
  switch (*kind) {
    case BlockKind::heading: return lay_out_heading(layout, node);
    case BlockKind::paragraph: {
      // Destroyed only after lay_out_block has returned, so the element holds everything the call
      // draws.
      const StructureScope paragraph(layout.document, "P");
      return lay_out_block(layout, Block::paragraph, collect_text_runs(node));
    }
    case BlockKind::bullet_list:
    case BlockKind::ordered_list: return lay_out_list(layout, node, *kind);
    case BlockKind::blockquote: {
      const StructureScope quote(layout.document, "BlockQuote");
      return lay_out_block(layout, Block::quote, children_runs(node));
    }
    case BlockKind::video_frame: return lay_out_picture(layout, node, loader);
  }
}

// An empty keyword keeps its comma: "a", "" and "b" give "a,,b". No keywords give "".
std::string joined_keywords(std::span<const std::string> keywords) {
  std::string out;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (i > 0) out += ',';
    out += sanitize_pdf_text(keywords[i]);
  }
  return out;
}

}  // namespace

PictureLoader job_picture_loader(std::filesystem::path job_dir) {
  // The loader owns its path, so it may outlive the caller's.
  return [job_dir = std::move(job_dir)](std::string_view src) {
    return read_job_picture(job_dir, src);
  };
}

int pdf_heading_level(const json& heading) {
  auto whole = whole_heading_level(heading);
  // Clamped as a 64-bit value before the cast, so 5000000000 gives 4 and is not cut down to some
  // other int.
  return whole ? static_cast<int>(std::clamp<std::uint64_t>(*whole, 1, 4)) : 2;
}

void lay_out_document(PdfLayout& layout, const json& document, const PictureLoader& loader) {
  for (const json& node : node_content(document)) lay_out_node(layout, node, loader);
}

void number_pages(PdfLayout& layout) {
  // Run this once, after the last block: an earlier call would print too small a total and leave
  // later pages without a number. No StructureScope is open by then, which is what makes the
  // numbers page furniture.
  const std::size_t total = layout.pages.size();
  for (std::size_t i = 0; i < total; ++i) {
    const std::string text = fmt::format("{} / {}", i + 1, total);
    const float width = measure_text_width(layout, text, FaceStyle::regular, kPageNumberSizePt);
    PdfCanvas& canvas = *layout.pages[i];
    canvas.set_fill_color(kPageNumberColor);
    draw_text_line(layout, canvas, text, FaceStyle::regular, kPageNumberSizePt,
                   kPageWidthMm / 2 - width / 2, kPageNumberBaselineMm);
  }
}

std::expected<ArticlePdf, std::string> write_article_pdf(
    const json& document, std::string_view title, std::string_view subject,
    std::span<const std::string> keywords, std::string_view language, const PictureLoader& loader) {
  auto faces = PdfFaces::read();
  if (!faces) return std::unexpected(faces.error());
  PdfDocument pdf(sanitize_pdf_text(title), kPageWidthMm, kPageHeightMm, kLayerName);
  pdf.set_creator(std::string(kProgramName));
  pdf.set_producer(std::string(kProgramName));
  pdf.set_subject(sanitize_pdf_text(subject));
  pdf.set_keywords(joined_keywords(keywords));
  pdf.set_language(std::string(language));
  std::array<PdfFontId, kFaceCount> fonts;
  // The font of face i goes to fonts[i], so one FaceIndex serves for both the faces and the fonts.
  for (FaceIndex i = 0; i < kFaceCount; ++i) {
    auto font = pdf.embed_font(face_table()[i].bytes());
    if (!font) return std::unexpected(font.error());
    fonts[i] = *font;
  }
  PdfLayout layout(*faces, pdf, fonts, pdf.page(0));
  // Set before the first block is laid out, so that the direction holds for the whole document.
  layout.direction = is_right_to_left_language(language)
                         ? util::unicode::BaseDirection::right_to_left
                         : util::unicode::BaseDirection::left_to_right;
  lay_out_document(layout, document, loader);
  number_pages(layout);
  auto bytes = pdf.save();
  if (!bytes) return std::unexpected(bytes.error());
  ArticlePdf out{std::move(*bytes), {}};
  // A single flag for the whole layout, so many missing characters still give one warning.
  if (layout.missing_characters) out.warnings.emplace_back(kMissingCharactersWarning);
  return out;
}

}  // namespace quillory::exports::pdf
