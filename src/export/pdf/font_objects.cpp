/*
 * Turns one face and its list of codes into the six linked PDF objects of an embedded font. The
 * objects refer to each other by number, so reserve_font_objects must run first and its result go
 * to write_font_objects. That function cuts the face down to the glyphs in `codes`, then derives
 * the subset name, widths, text map and glyph map from the same span. A code is an entry's
 * position plus one everywhere, so the span must keep the order in which codes were given out.
 * Errors travel up through std::expected.
 */
#include "export/pdf/font_objects.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

#include "export/pdf/font.hpp"
#include "export/pdf/subset.hpp"
#include "export/pdf/syntax.hpp"
#include "util/unicode.hpp"

namespace quillory::exports::pdf {
namespace {

// Font units to the 1000-unit glyph space of PDF fonts.
std::string glyph_space(const FontFace& face, double units) {
  // With 2048 units per em, 1024 units become 500.
  return pdf_number(units * 1000.0 / face.units_per_em());
}

// Codes are consecutive from 1: one bracket holds every width.
std::string widths_array(std::span<const CidGlyph> codes) {
  // The leading 1 is the code that the inner list starts at: widths 500 and 250 give `[1 [ 500 250
  // ] ]`.
  std::string out = "[1 [";
  for (const CidGlyph& code : codes) out += " " + pdf_number(code.width);
  return out + " ] ]";
}

std::string utf16be_text(std::string_view utf8) {
  std::string out;
  // The units of several characters join into one string, so a ligature with the text "fi" yields
  // 00660069.
  for (util::unicode::Scalar s : util::unicode::scalars(utf8)) out += utf16be_hex(s.value);
  return out;
}

// A code without text maps to nothing, so a reader adds nothing for it.
std::string to_unicode_cmap(std::span<const CidGlyph> codes) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Each section states its count before its entries, and codes without text are left out, so the
  // entries are gathered before any section is written.
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i].text.empty()) continue;
    // `i` counts skipped entries too, so the numbers stay in step with the codes drawn. Four hex
    // digits match the two-byte code space: code 10 is 000A.
    entries.push_back(fmt::format("<{:04X}> <{}>\n", i + 1, utf16be_text(codes[i].text)));
  }
  // A bfchar section may hold at most 100 entries: 250 entries make sections of 100, 100 and 50,
  // and no entries make no section.
  for (std::size_t i = 0; i < entries.size(); i += 100) {
    const std::size_t count = std::min<std::size_t>(100, entries.size() - i);
    out += fmt::format("{} beginbfchar\n", count);
    for (std::size_t j = i; j < i + count; ++j) out += entries[j];
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// Two bytes per code, from code 0 (.notdef), of the glyph in the cut file.
std::string cid_to_gid_map(std::span<const CidGlyph> codes, const SubsetFont& subset) {
  // The extra pair at the front stays zero and sends code 0 to glyph 0; two codes take six bytes.
  std::string out(2 * (codes.size() + 1), '\0');
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // `at` needs an entry for the glyph, so the subset must have been cut from these same codes.
    const uint32_t gid = subset.new_glyph_ids.at(codes[i].glyph);
    // High byte first: glyph 300 (0x012C) is stored as 01 2C.
    out[2 * (i + 1)] = static_cast<char>(gid >> 8);
    out[2 * (i + 1) + 1] = static_cast<char>(gid & 0xFF);
  }
  return out;
}

std::string font_descriptor(const FontFace& face, std::string_view name, int file_object) {
  const FontMetrics& m = face.metrics();
  const int flags = 32 | (m.italic ? 64 : 0);  // non-symbolic, italic
  // The stem width is not in the tables; the usual estimate from the weight.
  const double stem = 50 + (m.weight_class / 65.0) * (m.weight_class / 65.0);
  // The angle is in degrees and the stem is already in thousandths, so neither passes through
  // glyph_space. Weight 400 gives a stem of about 87.9, weight 700 about 166.
  return fmt::format(
      "<< /Type /FontDescriptor /FontName {} /Flags {} /FontBBox [{} {} {} {}] /ItalicAngle {} "
      "/Ascent {} /Descent {} /CapHeight {} /StemV {} /FontFile2 {} 0 R >>",
      pdf_name(name), flags, glyph_space(face, m.x_min), glyph_space(face, m.y_min),
      glyph_space(face, m.x_max), glyph_space(face, m.y_max), pdf_number(m.italic_angle),
      glyph_space(face, m.ascender), glyph_space(face, m.descender),
      glyph_space(face, m.cap_height), pdf_number(stem), file_object);
}

// Compresses before touching `out`, so a failure writes nothing under this number. `entries`
// follows the filter name directly and must bring its own leading space.
std::expected<void, std::string> write_compressed(PdfOutput& out, int object,
                                                  std::string_view entries, std::string_view data) {
  auto packed = deflate_bytes(data);
  if (!packed) return std::unexpected(packed.error());
  out.stream_object(object, fmt::format("/Filter /FlateDecode{}", entries), *packed);
  return {};
}

}  // namespace

FontObjects reserve_font_objects(PdfOutput& out) {
  // Braced initializers are evaluated left to right, so the numbers are reserved in the order of
  // the struct's fields.
  return {out.reserve_object(), out.reserve_object(), out.reserve_object(),
          out.reserve_object(), out.reserve_object(), out.reserve_object()};
}

std::string subset_tag(std::string_view postscript_name, std::span<const CidGlyph> codes) {
  // FNV-1a over the name and the glyph ids: stable across runs and builds.
  uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](uint64_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  // Without the cast a negative char would be sign-extended and change the upper bits of the hash.
  for (char c : postscript_name) add(static_cast<unsigned char>(c));
  for (const CidGlyph& code : codes)
    for (int shift = 0; shift < 32; shift += 8) add((code.glyph >> shift) & 0xFF);
  std::string tag;
  // Base-26 digits, lowest first: a hash of 27 would give "BBAAAA".
  for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
  return tag;
}

std::expected<void, std::string> write_font_objects(PdfOutput& out, const FontFace& face,
                                                    std::span<const CidGlyph> codes,
                                                    const FontObjects& o) {
  // One glyph can have several codes with different texts; the set passes it to the subsetter
  // once, in ascending order.
  std::set<uint32_t> glyph_set;
  for (const CidGlyph& code : codes) glyph_set.insert(code.glyph);
  const std::vector<uint32_t> glyphs(glyph_set.begin(), glyph_set.end());
  // Cutting comes before the first object is written, so a subsetter error leaves none of this
  // font's six objects in `out`.
  auto subset = subset_font(face.bytes(), glyphs);
  if (!subset) return std::unexpected(subset.error());

  const std::string name = subset_tag(face.postscript_name(), codes) + "+" + face.postscript_name();
  out.object(o.type0, fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont {} /Encoding "
                                  "/Identity-H /DescendantFonts [{} 0 R] /ToUnicode {} 0 R >>",
                                  pdf_name(name), o.cid, o.to_unicode));
  out.object(o.cid, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont {} "
                                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /FontDescriptor {} 0 R /CIDToGIDMap {} 0 R "
                                "/W {} >>",
                                pdf_name(name), o.descriptor, o.cid_to_gid, widths_array(codes)));
  out.object(o.descriptor, font_descriptor(face, name, o.file));
  // /Length1 is the size of the font file before compression, hence the subset's own size and not
  // the packed one.
  if (auto w = write_compressed(out, o.file, fmt::format(" /Length1 {}", subset->bytes.size()),
                                subset->bytes);
      !w)
    return w;
  if (auto w = write_compressed(out, o.to_unicode, "", to_unicode_cmap(codes)); !w) return w;
  return write_compressed(out, o.cid_to_gid, "", cid_to_gid_map(codes, *subset));
}

}  // namespace quillory::exports::pdf
