#include "export/pdf/writer.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <new>
#include <stdexcept>
#include <tuple>

#include "export/pdf/font_objects.hpp"
#include "export/pdf/syntax.hpp"
#include "util/unicode_layout.hpp"

namespace quillory::exports::pdf {

struct PdfDocument::Font {
  // A code stands for a glyph with one text and one declared width (in
  // hundredths of a thousandth of the size).
  using Key = std::tuple<uint32_t, std::string, int64_t>;

  FontFace face;
  std::vector<CidGlyph> codes;         // code n at n - 1
  std::map<Key, uint16_t> code_of;     // by glyph, text and width
  std::map<uint32_t, uint16_t> first;  // by glyph: its first code

  // The glyph's own advance, in thousandths of the size.
  double natural_width(uint32_t glyph) const {
    return face.advance(glyph).value_or(0) * 1000.0 / face.units_per_em();
  }

  // The code of a placed glyph; once the two-byte codes run out, the
  // glyph's first code (its text and width are then that one's).
  uint16_t code(const PlacedGlyph& g) {
    const double width = g.span.value_or(natural_width(g.glyph));
    Key key{g.glyph, g.text, std::llround(width * 100)};
    if (auto it = code_of.find(key); it != code_of.end()) return it->second;
    if (codes.size() >= 0xFFFE) {
      if (auto it = first.find(g.glyph); it != first.end()) return it->second;
    }
    codes.push_back({g.glyph, g.text, width});
    const auto n = static_cast<uint16_t>(codes.size());
    code_of.emplace(std::move(key), n);
    first.emplace(g.glyph, n);
    return n;
  }
};

namespace {

// A TJ adjustment moves the pen left by n thousandths of the size.
bool worth_writing(double adjustment) { return adjustment > 0.005 || adjustment < -0.005; }

// Whether the run's clusters are right to left, so drawn from the last
// character on: its text, taken as drawn, opens with a right-to-left letter.
bool is_right_to_left_run(std::span<const PlacedGlyph> glyphs) {
  std::string drawn;
  for (const PlacedGlyph& g : glyphs) drawn += g.text;
  return util::unicode::bidi_levels(util::unicode::to_utf16(drawn)).right_to_left;
}

}  // namespace

class PdfDocument::Page final : public PdfCanvas {
 public:
  Page(PdfDocument& document, std::size_t index, double width_mm, double height_mm,
       std::string_view layer)
      : document_(document),
        index_(index),
        width_mm_(width_mm),
        height_mm_(height_mm),
        layer_(layer) {}

  void set_fill_color(Rgb c) override { add(fmt::format("{} rg\n", rgb(c))); }
  void set_stroke_color(Rgb c) override { add(fmt::format("{} RG\n", rgb(c))); }
  void set_line_width(double pt) override { add(fmt::format("{} w\n", pdf_number(pt))); }

  void polyline(std::span<const PointPt> points) override {
    if (points.size() < 2) return;
    mark();
    const char* op = "m";
    for (const PointPt& p : points) {
      add(fmt::format("{} {} {}\n", pdf_number(p.x), pdf_number(p.y), op));
      op = "l";
    }
    add("S\n");
  }

  // One TJ array per stretch of glyphs on one rise; the adjustments take
  // the pen from where the last glyph left it to the next glyph's shaped
  // place. A right-to-left run is written from its first character on
  // (from the right), each glyph still at its place, so a reader that
  // reads the structure aloud gets the words in reading order.
  void glyphs(std::span<const PlacedGlyph> glyphs, PdfFontId font, double size_pt, double x_mm,
              double y_mm) override {
    if (font.index >= document_.fonts_.size() || glyphs.empty()) return;
    mark();
    Font& f = *document_.fonts_[font.index];
    add(fmt::format("BT\n/F{} {} Tf\n{} {} Td\n", font.index + 1, pdf_number(size_pt),
                    pdf_number(x_mm * kPtPerMm), pdf_number(y_mm * kPtPerMm)));
    // Where each glyph is drawn, in thousandths of the size from the start.
    std::vector<double> place(glyphs.size());
    double pen = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      place[i] = pen + glyphs[i].x_offset;
      pen += glyphs[i].advance;
    }
    const bool backwards = is_right_to_left_run(glyphs);
    double rise = 0;
    double at = 0;  // where the text position is
    std::string array;
    auto flush = [&] {
      if (!array.empty()) add(fmt::format("[{}] TJ\n", array));
      array.clear();
    };
    for (std::size_t n = 0; n < glyphs.size(); ++n) {
      const std::size_t i = backwards ? glyphs.size() - 1 - n : n;
      const PlacedGlyph& g = glyphs[i];
      if (g.y_offset != rise) {
        flush();
        rise = g.y_offset;
        add(fmt::format("{} Ts\n", pdf_number(rise * size_pt / 1000.0)));
      }
      if (worth_writing(at - place[i])) array += fmt::format("{} ", pdf_number(at - place[i]));
      const uint16_t code = f.code(g);
      array += fmt::format("<{:04X}>", code);
      at = place[i] + f.codes[code - 1].width;
    }
    flush();
    if (rise != 0) add("0 Ts\n");
    add("ET\n");
  }

  void image(PdfImageId image, double x_mm, double y_mm, double dpi) override {
    if (image.index >= document_.images_.size() || !(dpi > 0)) return;
    const Image& i = document_.images_[image.index];
    mark();
    add(fmt::format("q\n{} 0 0 {} {} {} cm\n/Im{} Do\nQ\n", pdf_number(i.width / dpi * 72.0),
                    pdf_number(i.height / dpi * 72.0), pdf_number(x_mm * kPtPerMm),
                    pdf_number(y_mm * kPtPerMm), image.index + 1));
  }

  // The drawing, its last marked sequence closed.
  std::string content() const { return marked_ ? content_ + "EMC\n" : content_; }
  // The element each MCID of the page belongs to, by MCID.
  const std::vector<std::size_t>& marked_elements() const { return marked_elements_; }
  double width_pt() const { return width_mm_ * kPtPerMm; }
  double height_pt() const { return height_mm_ * kPtPerMm; }

 private:
  static std::string rgb(Rgb c) {
    return fmt::format("{} {} {}", pdf_number(c.r), pdf_number(c.g), pdf_number(c.b));
  }
  void add(std::string_view op) { content_ += op; }

  // Before anything is drawn: the marked sequence of the document's current
  // element (or of page furniture) is the open one.
  void mark() {
    const std::size_t element = document_.current_element();
    if (marked_ == element) return;
    if (marked_) add("EMC\n");
    marked_ = element;
    if (element == kNoElement) {
      add("/Artifact BMC\n");
      return;
    }
    const int mcid = static_cast<int>(marked_elements_.size());
    marked_elements_.push_back(element);
    Element& marked = document_.elements_[element];
    marked.kids.emplace_back(MarkedContent{index_, mcid});
    add(fmt::format("/{} <</MCID {}>> BDC\n", marked.type, mcid));
  }

  PdfDocument& document_;
  std::size_t index_;                  // among the document's pages
  std::optional<std::size_t> marked_;  // the element of the open sequence
  std::vector<std::size_t> marked_elements_;
  double width_mm_;
  double height_mm_;
  std::string layer_;  // a name only: PDF 1.3 has no optional content
  std::string content_;
};

PdfDocument::PdfDocument(std::string title, double width_mm, double height_mm,
                         std::string_view layer)
    : title_(std::move(title)), elements_{Element{.type = "Document"}} {
  add_page(width_mm, height_mm, layer);
}

void PdfDocument::begin_structure(std::string_view type, std::string_view alt) {
  const std::size_t parent = open_.empty() ? 0 : open_.back();
  elements_.push_back({.type = std::string(type), .alt = std::string(alt), .parent = parent});
  elements_[parent].kids.emplace_back(elements_.size() - 1);
  open_.push_back(elements_.size() - 1);
}

void PdfDocument::end_structure() {
  if (!open_.empty()) open_.pop_back();
}

PdfDocument::~PdfDocument() = default;

std::expected<PdfFontId, std::string> PdfDocument::embed_font(std::string_view ttf) {
  auto face = FontFace::read(ttf);
  if (!face) return std::unexpected(face.error());
  fonts_.push_back(std::make_unique<Font>(Font{std::move(*face), {}, {}, {}}));
  return PdfFontId{fonts_.size() - 1};
}

PdfImageId PdfDocument::add_jpeg(std::string bytes, uint32_t width_px, uint32_t height_px,
                                 JpegColor color) {
  // A picture placed again is drawn from the object already there.
  const std::size_t hash = std::hash<std::string_view>{}(bytes);
  auto [first, last] = images_by_hash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const Image& image = images_[it->second];
    if (image.bytes == bytes && image.width == width_px && image.height == height_px &&
        image.color == color)
      return PdfImageId{it->second};
  }
  images_.push_back({std::move(bytes), width_px, height_px, color});
  images_by_hash_.emplace(hash, images_.size() - 1);
  return PdfImageId{images_.size() - 1};
}

PdfCanvas& PdfDocument::add_page(double width_mm, double height_mm, std::string_view layer) {
  pages_.push_back(std::make_unique<Page>(*this, pages_.size(), width_mm, height_mm, layer));
  return *pages_.back();
}

std::size_t PdfDocument::page_count() const { return pages_.size(); }

PdfCanvas& PdfDocument::page(std::size_t index) { return *pages_.at(index); }

namespace {

// Every object's number, given out before anything is written so that
// objects can name the ones written after them.
struct ObjectNumbers {
  int catalog = 0;
  int page_tree = 0;
  int info = 0;
  int resources = 0;  // one dictionary shared by every page
  int structure_root = 0;
  std::vector<int> elements;
  std::vector<std::optional<FontObjects>> fonts;  // none for a font nothing is drawn in
  std::vector<int> images;
  std::vector<std::pair<int, int>> pages;  // page, content stream
};

ObjectNumbers reserve_objects(PdfOutput& out, const std::vector<bool>& fonts_used,
                              std::size_t images, std::size_t pages, std::size_t elements) {
  ObjectNumbers n{.catalog = out.reserve_object(),
                  .page_tree = out.reserve_object(),
                  .info = out.reserve_object(),
                  .resources = out.reserve_object(),
                  .structure_root = out.reserve_object()};
  for (std::size_t i = 0; i < elements; ++i) n.elements.push_back(out.reserve_object());
  for (bool used : fonts_used) {
    n.fonts.push_back(used ? std::optional(reserve_font_objects(out)) : std::nullopt);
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

std::string resource_dictionary(const std::vector<std::optional<FontObjects>>& fonts,
                                const std::vector<int>& images) {
  std::string out = "<< /ProcSet [/PDF /Text /ImageB /ImageC] /Font <<";
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (fonts[i]) out += fmt::format(" /F{} {} 0 R", i + 1, fonts[i]->type0);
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

std::string PdfDocument::catalog_dictionary(int page_tree, int structure_root) const {
  std::string out = fmt::format(
      "<< /Type /Catalog /Pages {} 0 R /StructTreeRoot {} 0 R /MarkInfo << /Marked true >> "
      "/ViewerPreferences << /DisplayDocTitle true >>",
      page_tree, structure_root);
  if (!language_.empty()) out += fmt::format(" /Lang {}", pdf_text_string(language_));
  return out + " >>";
}

// The root names the document element and, per page, the element of each
// MCID, which is how a reader finds a drawing's element.
void PdfDocument::write_structure(PdfOutput& out, int root, const std::vector<int>& elements,
                                  const std::vector<std::pair<int, int>>& pages) const {
  std::string nums;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    nums += fmt::format(" {} [", i);
    for (std::size_t element : pages_[i]->marked_elements())
      nums += fmt::format(" {} 0 R", elements[element]);
    nums += " ]";
  }
  out.object(root, fmt::format("<< /Type /StructTreeRoot /K {} 0 R /ParentTree << /Nums [{} ] >> "
                               "/ParentTreeNextKey {} >>",
                               elements[0], nums, pages_.size()));
  for (std::size_t e = 0; e < elements_.size(); ++e) {
    const Element& element = elements_[e];
    std::string kids;
    for (const auto& kid : element.kids) {
      if (const auto* child = std::get_if<std::size_t>(&kid)) {
        kids += fmt::format(" {} 0 R", elements[*child]);
      } else {
        const auto& marked = std::get<MarkedContent>(kid);
        kids += fmt::format(" << /Type /MCR /Pg {} 0 R /MCID {} >>", pages[marked.page].first,
                            marked.mcid);
      }
    }
    std::string alt;
    if (!element.alt.empty()) alt = " /Alt " + pdf_text_string(element.alt);
    out.object(elements[e],
               fmt::format("<< /Type /StructElem /S /{} /P {} 0 R /K [{} ]{} >>", element.type,
                           e == 0 ? root : elements[element.parent], kids, alt));
  }
}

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
    out.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<bool> fonts_used;
    for (const auto& font : fonts_) fonts_used.push_back(!font->codes.empty());
    const ObjectNumbers n =
        reserve_objects(out, fonts_used, images_.size(), pages_.size(), elements_.size());
    out.object(n.catalog, catalog_dictionary(n.page_tree, n.structure_root));
    write_structure(out, n.structure_root, n.elements, n.pages);
    std::string kids;
    for (const auto& [page, content] : n.pages) kids += fmt::format(" {} 0 R", page);
    out.object(n.page_tree,
               fmt::format("<< /Type /Pages /Kids [{} ] /Count {} >>", kids, n.pages.size()));
    out.object(n.info, info_dictionary());
    out.object(n.resources, resource_dictionary(n.fonts, n.images));
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
      if (!n.fonts[i]) continue;
      if (auto written = write_font_objects(out, fonts_[i]->face, fonts_[i]->codes, *n.fonts[i]);
          !written)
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
                             "R /Contents {} 0 R /StructParents {} >>",
                             n.page_tree, pdf_number(page.width_pt()), pdf_number(page.height_pt()),
                             n.resources, content_object, i));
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
