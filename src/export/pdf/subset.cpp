/*
 * Cuts a font down to the glyphs asked for and reports the id each one has in the smaller font.
 * The font bytes become a face and the glyph list a subset input; the two make a plan, which
 * yields both the cut font and the map from old ids to new. Each HarfBuzz object made on the way
 * is held by a unique_ptr, so an early return releases what exists so far.
 */
#include "export/pdf/subset.hpp"

#include <hb-subset.h>
#include <hb.h>

#include <array>
#include <memory>

namespace quillory::exports::pdf {
namespace {

// The destroy function is a template argument, so the deleter has no state to store or pass along.
template <class T, void (*Destroy)(T*)>
struct HbDeleter {
  void operator()(T* p) const { Destroy(p); }
};
using Blob = std::unique_ptr<hb_blob_t, HbDeleter<hb_blob_t, hb_blob_destroy>>;
using Face = std::unique_ptr<hb_face_t, HbDeleter<hb_face_t, hb_face_destroy>>;
using Input =
    std::unique_ptr<hb_subset_input_t, HbDeleter<hb_subset_input_t, hb_subset_input_destroy>>;
using Plan = std::unique_ptr<hb_subset_plan_t, HbDeleter<hb_subset_plan_t, hb_subset_plan_destroy>>;

constexpr std::string_view kCannotSubset = "could not cut the font down to its glyphs";

// Tables a PDF reader never uses for a font whose text is already shaped:
// layout, colour, vertical and variation data and the PostScript-only ones.
constexpr std::array<hb_tag_t, 17> kDroppedTables = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('k', 'e', 'r', 'n'),
    HB_TAG('m', 'o', 'r', 'x'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('v', 'h', 'e', 'a'),
    HB_TAG('v', 'm', 't', 'x'), HB_TAG('V', 'O', 'R', 'G'), HB_TAG('C', 'O', 'L', 'R'),
    HB_TAG('C', 'P', 'A', 'L'), HB_TAG('M', 'A', 'T', 'H'), HB_TAG('h', 'd', 'm', 'x'),
    HB_TAG('L', 'T', 'S', 'H'), HB_TAG('V', 'D', 'M', 'X')};

Input subset_input(std::span<const uint32_t> glyphs) {
  Input input(hb_subset_input_create_or_fail());
  if (!input) return input;
  // This set and those below belong to the input: they are filled in place and must not be
  // destroyed here.
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  // Glyph 0 is the font's .notdef, which has to stay first even when no text uses it.
  hb_set_add(keep, 0);
  for (uint32_t g : glyphs) hb_set_add(keep, g);
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag : kDroppedTables) hb_set_add(drop, tag);
  // No character map is needed: text is drawn by glyph id.
  hb_set_clear(hb_subset_input_unicode_set(input.get()));
  // Setting the flags replaces them all. Ids are not retained, so glyphs are renumbered without
  // gaps and callers need the map: asking for 5 and 40 keeps 0, 5 and 40, which become 0, 1 and 2
  // if no composite pulls in further glyphs.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
  return input;
}

}  // namespace

std::expected<SubsetFont, std::string> subset_font(std::string_view font,
                                                   std::span<const uint32_t> glyphs) {
  // Points at the caller's bytes without copying them, so they must last until the function
  // returns.
  Blob blob(hb_blob_create(font.data(), static_cast<unsigned>(font.size()), HB_MEMORY_MODE_READONLY,
                           nullptr, nullptr));
  Face face(hb_face_create(blob.get(), 0));
  Input input = subset_input(glyphs);
  if (!input) return std::unexpected(std::string(kCannotSubset));
  // The plan is made as a step of its own because the glyph map is read from it after the cut.
  Plan plan(hb_subset_plan_create_or_fail(face.get(), input.get()));
  if (!plan) return std::unexpected(std::string(kCannotSubset));
  Face cut(hb_subset_plan_execute_or_fail(plan.get()));
  if (!cut) return std::unexpected(std::string(kCannotSubset));
  Blob bytes(hb_face_reference_blob(cut.get()));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);
  if (data == nullptr || length == 0) return std::unexpected(std::string(kCannotSubset));

  // The bytes are copied, since data belongs to the blob and goes away with it.
  SubsetFont out{std::string(data, length), {}};
  const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
  for (uint32_t old_id : glyphs) {
    const hb_codepoint_t new_id = hb_map_get(mapping, old_id);
    // One requested glyph that the plan did not keep, such as an id beyond the font's last, fails
    // the whole cut. A glyph listed twice just finds the same new id again.
    if (new_id == HB_MAP_VALUE_INVALID) return std::unexpected(std::string(kCannotSubset));
    out.new_glyph_ids.emplace(old_id, new_id);
  }
  return out;
}

}  // namespace quillory::exports::pdf
