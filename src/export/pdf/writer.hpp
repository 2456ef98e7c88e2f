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
#include <vector>

#include "export/pdf/canvas.hpp"
#include "export/pdf/font.hpp"

namespace quillory::exports::pdf {

inline constexpr double kPtPerMm = 72.0 / 25.4;

class PdfDocument final : public PdfPages {
 public:
  // A document with its title and a first page of the given size with one
  // layer; the version is "1.3".
  PdfDocument(std::string title, double width_mm, double height_mm, std::string_view layer);
  ~PdfDocument() override;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  void set_creator(std::string creator) { creator_ = std::move(creator); }
  void set_producer(std::string producer) { producer_ = std::move(producer); }
  void set_subject(std::string subject) { subject_ = std::move(subject); }
  void set_keywords(std::string keywords) { keywords_ = std::move(keywords); }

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
  std::string info_dictionary() const;

  std::string title_;
  std::optional<std::string> creator_;
  std::optional<std::string> producer_;
  std::optional<std::string> subject_;
  std::optional<std::string> keywords_;
  std::vector<std::unique_ptr<Font>> fonts_;  // stable: pages record the glyphs they use
  std::vector<Image> images_;
  std::unordered_multimap<std::size_t, std::size_t> images_by_hash_;  // hash of the bytes -> index
  std::vector<std::unique_ptr<Page>> pages_;  // stable: canvases are handed out
};

}  // namespace quillory::exports::pdf
