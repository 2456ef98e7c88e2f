/*
 * Wraps HarfBuzz: a Shaper builds its font objects once from the font bytes, and each shape() call
 * fills a buffer of its own, shapes it and copies the glyphs out. Script tags are HarfBuzz's own
 * values cast to an integer, so the result of script_of can be passed straight to shape(). Results
 * do not depend on a text size; the caller scales them.
 */
#include "export/pdf/shaping.hpp"

#include <hb.h>

namespace quillory::exports::pdf {

ScriptTag script_of(char32_t c) {
  return static_cast<ScriptTag>(hb_unicode_script(hb_unicode_funcs_get_default(), c));
}

bool is_neutral_script(ScriptTag script) {
  const auto s = static_cast<hb_script_t>(script);
  return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

struct Shaper::Impl {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;

  // The font holds a reference to its face and the face to its blob, so these calls only give up
  // the references held here. HarfBuzz accepts null, as when the members were not yet set.
  ~Impl() {
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
};

Shaper::Shaper(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
  impl_->blob = hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                               HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  impl_->face = hb_face_create(impl_->blob, 0);
  impl_->font = hb_font_create(impl_->face);
  // Font units: advances and offsets come back unscaled.
  const auto upem = static_cast<int>(hb_face_get_upem(impl_->face));
  hb_font_set_scale(impl_->font, upem, upem);
}

// Defaulted here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
Shaper::Shaper(Shaper&&) noexcept = default;
Shaper& Shaper::operator=(Shaper&&) noexcept = default;
Shaper::~Shaper() = default;

std::vector<ShapedGlyph> Shaper::shape(std::u16string_view text, std::size_t start,
                                       std::size_t length, bool right_to_left,
                                       ScriptTag script) const {
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                    hb_buffer_destroy);
  // Passing just the piece would hide the letters around it, which can decide joined forms at its
  // edges, and would count clusters from the piece; Paragraph compares them with offsets in its
  // whole text.
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t*>(text.data()),
                      static_cast<int>(text.size()), static_cast<unsigned>(start),
                      static_cast<int>(length));
  hb_buffer_set_direction(buffer.get(), right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(script));
  // No language: it would come from the process locale, which must not
  // change the output.
  hb_buffer_set_cluster_level(buffer.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  // Direction, script and cluster level must be set by now. Paragraph finds glyphs by binary
  // search on their clusters, which works only while these are monotone.
  hb_shape(impl_->font, buffer.get(), nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  std::vector<ShapedGlyph> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds the glyph id, no longer a character.
    out.push_back({infos[i].codepoint, infos[i].cluster, positions[i].x_advance,
                   positions[i].x_offset, positions[i].y_offset});
  }
  return out;
}

}  // namespace quillory::exports::pdf
