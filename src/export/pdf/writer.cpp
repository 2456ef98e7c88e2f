#include "export/pdf/writer.hpp"

#include <fmt/format.h>

#include <map>
#include <new>
#include <stdexcept>

#include "export/pdf/syntax.hpp"
#include "util/unicode.hpp"

namespace quillory::exports::pdf {

struct PdfDocument::Font {
  FontFace face;
  std::map<uint32_t, char32_t> used;  // glyph -> the first character drawn with it
};

class PdfDocument::Page final : public PdfCanvas {
 public:
  Page(PdfDocument& document, double width_mm, double height_mm, std::string_view layer)
      : document_(document), width_mm_(width_mm), height_mm_(height_mm), layer_(layer) {}

  void set_fill_color(Rgb c) override { add(fmt::format("{} rg\n", rgb(c))); }
  void set_stroke_color(Rgb c) override { add(fmt::format("{} RG\n", rgb(c))); }
  void set_line_width(double pt) override { add(fmt::format("{} w\n", pdf_number(pt))); }

  void polyline(std::span<const PointPt> points) override {
    if (points.size() < 2) return;
    const char* op = "m";
    for (const PointPt& p : points) {
      add(fmt::format("{} {} {}\n", pdf_number(p.x), pdf_number(p.y), op));
      op = "l";
    }
    add("S\n");
  }

  // Characters without a glyph in the font are left out, as measuring
  // gives them no width.
  void text(std::string_view text, PdfFontId font, double size_pt, double x_mm,
            double y_mm) override {
    if (font.index >= document_.fonts_.size()) return;
    Font& f = *document_.fonts_[font.index];
    std::string codes;
    for (util::unicode::Scalar s : util::unicode::scalars(text)) {
      auto glyph = f.face.glyph_for(s.value);
      if (!glyph) continue;
      f.used.emplace(*glyph, s.value);
      codes += fmt::format("{:04X}", *glyph);
    }
    if (codes.empty()) return;
    add(fmt::format("BT\n/F{} {} Tf\n{} {} Td\n<{}> Tj\nET\n", font.index + 1, pdf_number(size_pt),
                    pdf_number(x_mm * kPtPerMm), pdf_number(y_mm * kPtPerMm), codes));
  }

  void image(PdfImageId image, double x_mm, double y_mm, double dpi) override {
    if (image.index >= document_.images_.size() || !(dpi > 0)) return;
    const Image& i = document_.images_[image.index];
    add(fmt::format("q\n{} 0 0 {} {} {} cm\n/Im{} Do\nQ\n", pdf_number(i.width / dpi * 72.0),
                    pdf_number(i.height / dpi * 72.0), pdf_number(x_mm * kPtPerMm),
                    pdf_number(y_mm * kPtPerMm), image.index + 1));
  }

  const std::string& content() const { return content_; }
  double width_pt() const { return width_mm_ * kPtPerMm; }
  double height_pt() const { return height_mm_ * kPtPerMm; }

 private:
  static std::string rgb(Rgb c) {
    return fmt::format("{} {} {}", pdf_number(c.r), pdf_number(c.g), pdf_number(c.b));
  }
  void add(std::string_view op) { content_ += op; }

  PdfDocument& document_;
  double width_mm_;
  double height_mm_;
  std::string layer_;  // a name only: PDF 1.3 has no optional content
  std::string content_;
};

PdfDocument::PdfDocument(std::string title, double width_mm, double height_mm,
                         std::string_view layer)
    : title_(std::move(title)) {
  add_page(width_mm, height_mm, layer);
}

PdfDocument::~PdfDocument() = default;

std::expected<PdfFontId, std::string> PdfDocument::embed_font(std::string_view ttf) {
  auto face = FontFace::read(ttf);
  if (!face) return std::unexpected(face.error());
  fonts_.push_back(std::make_unique<Font>(Font{std::move(*face), {}}));
  return PdfFontId{fonts_.size() - 1};
}

PdfImageId PdfDocument::add_jpeg(std::string bytes, uint32_t width_px, uint32_t height_px,
                                 JpegColor color) {
  images_.push_back({std::move(bytes), width_px, height_px, color});
  return PdfImageId{images_.size() - 1};
}

PdfCanvas& PdfDocument::add_page(double width_mm, double height_mm, std::string_view layer) {
  pages_.push_back(std::make_unique<Page>(*this, width_mm, height_mm, layer));
  return *pages_.back();
}

std::size_t PdfDocument::page_count() const { return pages_.size(); }

PdfCanvas& PdfDocument::page(std::size_t index) { return *pages_.at(index); }

namespace {

// Font units to the 1000-unit glyph space of PDF fonts.
std::string glyph_space(const FontFace& face, double units) {
  return pdf_number(units * 1000.0 / face.units_per_em());
}

// Consecutive glyphs share one bracket: [3 [500 520] 9 [610]].
std::string widths_array(const FontFace& face, const std::map<uint32_t, char32_t>& used) {
  std::string out = "[";
  std::optional<uint32_t> previous;
  for (const auto& [glyph, c] : used) {
    if (!previous || glyph != *previous + 1) {
      if (previous) out += "]";
      out += fmt::format(" {} [", glyph);
    } else {
      out += " ";
    }
    out += glyph_space(face, face.advance(glyph).value_or(0));
    previous = glyph;
  }
  if (previous) out += "]";
  return out + " ]";
}

std::string to_unicode_cmap(const std::map<uint32_t, char32_t>& used) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = used.begin();
  while (it != used.end()) {
    std::string block;
    int count = 0;
    for (; it != used.end() && count < 100; ++it, ++count)
      block += fmt::format("<{:04X}> <{}>\n", it->first, utf16be_hex(it->second));
    out += fmt::format("{} beginbfchar\n{}endbfchar\n", count, block);
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

std::string font_descriptor(const FontFace& face, int file_object) {
  const FontMetrics& m = face.metrics();
  const int flags = 32 | (m.italic ? 64 : 0);  // non-symbolic, italic
  // The stem width is not in the tables; the usual estimate from the weight.
  const double stem = 50 + (m.weight_class / 65.0) * (m.weight_class / 65.0);
  return fmt::format(
      "<< /Type /FontDescriptor /FontName {} /Flags {} /FontBBox [{} {} {} {}] /ItalicAngle {} "
      "/Ascent {} /Descent {} /CapHeight {} /StemV {} /FontFile2 {} 0 R >>",
      pdf_name(face.postscript_name()), flags, glyph_space(face, m.x_min),
      glyph_space(face, m.y_min), glyph_space(face, m.x_max), glyph_space(face, m.y_max),
      pdf_number(m.italic_angle), glyph_space(face, m.ascender), glyph_space(face, m.descender),
      glyph_space(face, m.cap_height), pdf_number(stem), file_object);
}

struct FontObjects {
  int type0 = 0;
  int cid = 0;
  int descriptor = 0;
  int file = 0;
  int to_unicode = 0;
};

// Every object's number, given out before anything is written so that
// objects can name the ones written after them.
struct ObjectNumbers {
  int catalog = 0;
  int page_tree = 0;
  int info = 0;
  int resources = 0;  // one dictionary shared by every page
  std::vector<FontObjects> fonts;
  std::vector<int> images;
  std::vector<std::pair<int, int>> pages;  // page, content stream
};

ObjectNumbers reserve_objects(PdfOutput& out, std::size_t fonts, std::size_t images,
                              std::size_t pages) {
  ObjectNumbers n{.catalog = out.reserve_object(),
                  .page_tree = out.reserve_object(),
                  .info = out.reserve_object(),
                  .resources = out.reserve_object()};
  for (std::size_t i = 0; i < fonts; ++i) {
    n.fonts.push_back({out.reserve_object(), out.reserve_object(), out.reserve_object(),
                       out.reserve_object(), out.reserve_object()});
  }
  for (std::size_t i = 0; i < images; ++i) n.images.push_back(out.reserve_object());
  for (std::size_t i = 0; i < pages; ++i)
    n.pages.push_back({out.reserve_object(), out.reserve_object()});
  return n;
}

std::string_view color_entries(JpegColor color) {
  switch (color) {
    case JpegColor::gray: return "/ColorSpace /DeviceGray";
    case JpegColor::rgb: return "/ColorSpace /DeviceRGB";
    case JpegColor::cmyk: return "/ColorSpace /DeviceCMYK";
    case JpegColor::inverted_cmyk: return "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]";
  }
  return "/ColorSpace /DeviceRGB";
}

void write_jpeg(PdfOutput& out, int object, std::string_view bytes, uint32_t width, uint32_t height,
                JpegColor color) {
  out.stream_object(object,
                    fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} {} "
                                "/BitsPerComponent 8 /Interpolate true /Filter /DCTDecode",
                                width, height, color_entries(color)),
                    bytes);
}

std::expected<void, std::string> write_font(PdfOutput& out, const FontFace& face,
                                            const std::map<uint32_t, char32_t>& used,
                                            const FontObjects& o) {
  const std::string name = pdf_name(face.postscript_name());
  out.object(o.type0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont {} /Encoding "
                                  "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                                  name, o.cid, o.to_unicode));
  out.object(o.cid, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont {} "
                                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /FontDescriptor {} 0 R /CIDToGIDMap /Identity "
                                "/W {} >>",
                                name, o.descriptor, widths_array(face, used)));
  out.object(o.descriptor, font_descriptor(face, o.file));
  auto file = deflate_bytes(face.bytes());
  if (!file) return std::unexpected(file.error());
  out.stream_object(o.file, fmt::format("/Filter /FlateDecode /Length1 {}", face.bytes().size()),
                    *file);
  auto cmap = deflate_bytes(to_unicode_cmap(used));
  if (!cmap) return std::unexpected(cmap.error());
  out.stream_object(o.to_unicode, "/Filter /FlateDecode", *cmap);
  return {};
}

std::string resource_dictionary(const std::vector<FontObjects>& fonts,
                                const std::vector<int>& images) {
  std::string out = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
  for (std::size_t i = 0; i < fonts.size(); ++i)
    out += fmt::format(" /F{} {} 0 R", i + 1, fonts[i].type0);
  out += " >>";
  if (!images.empty()) {
    out += " /XObject <<";
    for (std::size_t i = 0; i < images.size(); ++i)
      out += fmt::format(" /Im{} {} 0 R", i + 1, images[i]);
    out += " >>";
  }
  return out + " >>";
}

}  // namespace

std::string PdfDocument::info_dictionary() const {
  std::string out = fmt::format("<< /Title {}", pdf_text_string(title_));
  auto entry = [&out](std::string_view key, const std::optional<std::string>& value) {
    if (value) out += fmt::format(" /{} {}", key, pdf_text_string(*value));
  };
  entry("Subject", subject_);
  entry("Keywords", keywords_);
  entry("Creator", creator_);
  entry("Producer", producer_);
  return out + " >>";
}

std::expected<std::string, std::string> PdfDocument::save() const {
  try {
    PdfOutput out;
    out.write("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
    const ObjectNumbers n = reserve_objects(out, fonts_.size(), images_.size(), pages_.size());
    out.object(n.catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", n.page_tree));
    std::string kids;
    for (const auto& [page, content] : n.pages) kids += fmt::format(" {} 0 R", page);
    out.object(n.page_tree,
               fmt::format("<< /Type /Pages /Kids [{} ] /Count {} >>", kids, n.pages.size()));
    out.object(n.info, info_dictionary());
    out.object(n.resources, resource_dictionary(n.fonts, n.images));
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
      if (auto written = write_font(out, fonts_[i]->face, fonts_[i]->used, n.fonts[i]); !written)
        return std::unexpected(written.error());
    }
    for (std::size_t i = 0; i < images_.size(); ++i) {
      const Image& image = images_[i];
      write_jpeg(out, n.images[i], image.bytes, image.width, image.height, image.color);
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      const Page& page = *pages_[i];
      auto [page_object, content_object] = n.pages[i];
      out.object(page_object,
                 fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {} {}] /Resources {} 0 "
                             "R /Contents {} 0 R >>",
                             n.page_tree, pdf_number(page.width_pt()), pdf_number(page.height_pt()),
                             n.resources, content_object));
      auto content = deflate_bytes(page.content());
      if (!content) return std::unexpected(content.error());
      out.stream_object(content_object, "/Filter /FlateDecode", *content);
    }
    return out.finish(fmt::format("/Root {} 0 R /Info {} 0 R", n.catalog, n.info));
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("could not write the PDF: out of memory"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("could not write the PDF: it is too large"));
  }
}

}  // namespace quillory::exports::pdf
