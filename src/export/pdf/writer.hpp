// Our own PDF 1.3 writer: pages of drawing operations, embedded TrueType
// fonts, JPEG pictures and the document information, saved as one file.
//
// The file has numbered objects, a classic cross-reference table and
// trailer, and one Flate-compressed content stream per page. A page's
// layer is only a name here (PDF 1.3 has no optional content). Shaped
// glyphs are drawn with TJ adjustments for their advances and offsets;
// each font is embedded as a subset of the glyphs drawn in it
// (font_objects.hpp), with a ToUnicode map so text can be searched and
// copied; a font nothing is drawn in is left out. A picture added again
// with the same bytes is one object drawn twice. Information strings that
// are not plain ASCII are written as UTF-16BE with a byte-order mark.
//
// The file is tagged, so a reader that reads aloud finds headings,
// reading order and picture descriptions: a structure tree under one
// "Document" element, each element's drawing marked with its MCID on
// every page it reaches (page furniture as /Artifact), /MarkInfo
// Marked, the document's language as /Lang and the title shown as the
// window's title. That makes the version "1.4".
//
// A document and its pages are used by one thread; page canvases live as
// long as the document. Nothing is written anywhere but into save()'s bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "export/pdf/canvas.hpp"
#include "export/pdf/font.hpp"

namespace quillory::exports::pdf {

class PdfOutput;

inline constexpr double kPtPerMm = 72.0 / 25.4;

class PdfDocument final : public PdfPages {
 public:
  // A document with its title and a first page of the given size with one
  // layer.
  PdfDocument(std::string title, double width_mm, double height_mm, std::string_view layer);
  ~PdfDocument() override;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  void set_creator(std::string creator) { creator_ = std::move(creator); }
  void set_producer(std::string producer) { producer_ = std::move(producer); }
  void set_subject(std::string subject) { subject_ = std::move(subject); }
  void set_keywords(std::string keywords) { keywords_ = std::move(keywords); }
  // The language of the text (a code such as "he"): the catalog's /Lang;
  // none when empty.
  void set_language(std::string language) { language_ = std::move(language); }

  void begin_structure(std::string_view type, std::string_view alt = {}) override;
  void end_structure() override;

  // Adds a TrueType font to draw in; the font reader's text when the bytes
  // are not a font. Requires: the bytes outlive the document.
  std::expected<PdfFontId, std::string> embed_font(std::string_view ttf);

  // DeviceGray, DeviceRGB or DeviceCMYK by `color`; inverted CMYK gets
  // Decode [1 0 1 0 1 0 1 0]. The same bytes, size and colour again give
  // the id of the first.
  PdfImageId add_jpeg(std::string bytes, uint32_t width_px, uint32_t height_px,
                      JpegColor color) override;

  PdfCanvas& add_page(double width_mm, double height_mm, std::string_view layer) override;
  std::size_t page_count() const;
  PdfCanvas& page(std::size_t index);  // Requires: index < page_count()

  // The whole file. The error is one sentence (compression or memory).
  std::expected<std::string, std::string> save() const;

 private:
  class Page;
  struct Font;
  struct Image {
    std::string bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    JpegColor color = JpegColor::rgb;
  };
  struct MarkedContent {
    std::size_t page = 0;
    int mcid = 0;
  };
  // A structure element; its kids are elements or marked drawing, in
  // reading order.
  struct Element {
    std::string type;
    std::string alt;
    std::size_t parent = 0;
    std::vector<std::variant<std::size_t, MarkedContent>> kids;
  };
  static constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);
  std::size_t current_element() const { return open_.empty() ? kNoElement : open_.back(); }
  std::string info_dictionary() const;
  std::string catalog_dictionary(int page_tree, int structure_root) const;
  // The structure tree: its root, every element, by their object numbers.
  void write_structure(PdfOutput& out, int root, const std::vector<int>& elements,
                       const std::vector<std::pair<int, int>>& pages) const;

  std::string title_;
  std::optional<std::string> creator_;
  std::optional<std::string> producer_;
  std::optional<std::string> subject_;
  std::optional<std::string> keywords_;
  std::string language_;
  std::vector<Element> elements_;             // [0] the document
  std::vector<std::size_t> open_;             // the open elements, innermost last
  std::vector<std::unique_ptr<Font>> fonts_;  // stable: pages record the glyphs they use
  std::vector<Image> images_;
  std::unordered_multimap<std::size_t, std::size_t> images_by_hash_;  // hash of the bytes -> index
  std::vector<std::unique_ptr<Page>> pages_;  // stable: canvases are handed out
};

}  // namespace quillory::exports::pdf
