// The article PDF: an editor document laid out on numbered A4 pages with
// its document information, for the PDF export command and the console
// program's pdf mode.
//
// Reads no file and opens no connection: picture bytes come from the
// caller's PictureLoader, and the caller decides where the bytes go.
// Every call reads the faces afresh and keeps nothing; calls on different
// threads share nothing but the loader they are given.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf/layout.hpp"

namespace quillory::exports::pdf {

// The bytes of the picture file a videoFrame's `src` names ("" when the
// node has none), or nothing, which leaves the picture out without a gap.
// Called once per top-level videoFrame, in document order; may keep state.
using PictureLoader = std::function<std::optional<std::string>(std::string_view src)>;

// The loader both callers hand in: read_job_picture over the job folder.
PictureLoader job_picture_loader(std::filesystem::path job_dir);

// The printed heading level: a JSON integer n ≥ 0 gives 1 for 0, n for 1
// to 3 and 4 above; anything else (missing, negative, 1.0, text) gives 2.
// Not the renderers' rule, on purpose: the PDF has four heading styles.
int pdf_heading_level(const nlohmann::json& heading);

// Lays the top-level nodes out in order from the cursor: headings as one
// Bold run in their level's style, paragraphs, list items with "•" or
// their number from 1 (an item without text still takes its number), a
// quote's children in one flow, pictures through `loader` and
// place_pdf_image. Other node types are skipped; so is everything below a
// list item's or a quote's children.
void lay_out_document(PdfLayout& layout, const nlohmann::json& document,
                      const PictureLoader& loader);

// "i / N" on every page, Regular 8.5 pt in grey, centred on 105 mm with its
// baseline 12 mm above the bottom edge.
void number_pages(PdfLayout& layout);

// The warning an export gives, once, when a character no face has was
// printed as a box.
inline constexpr std::string_view kMissingCharactersWarning =
    "Some characters could not be printed in the PDF and show as empty boxes.";

struct ArticlePdf {
  std::string bytes;                  // the file
  std::vector<std::string> warnings;  // for the user; at most kMissingCharactersWarning
};

// The whole file: title, subject and every keyword cleaned of control
// characters (the keywords joined with ","), Creator and Producer
// "Quillory", the laid-out document in the faces it uses (each a subset)
// and its page numbers. The article's language (its code, "ar") sets the
// base direction of every block: right to left for a right-to-left
// language, so a paragraph that opens with a Latin name still reads from
// the right; left to right for any other. It is also the file's /Lang, and
// the file is tagged: headings as H1 to H4, paragraphs P, lists L of LI,
// quotes BlockQuote, pictures Figure with their alt text (the caption when
// there is none) and a Caption, the page numbers page furniture. The error is the font reader's
// or the writer's text; no partial file is returned.
std::expected<ArticlePdf, std::string> write_article_pdf(
    const nlohmann::json& document, std::string_view title, std::string_view subject,
    std::span<const std::string> keywords, std::string_view language, const PictureLoader& loader);

}  // namespace quillory::exports::pdf
