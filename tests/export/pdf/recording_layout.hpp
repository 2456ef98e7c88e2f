// A PdfLayout over recording pages with the real faces, and the
// helpers the picture and document tests read the drawing back with.
#pragma once

#include <array>
#include <vector>

#include "export/pdf/fonts.hpp"
#include "export/pdf/layout.hpp"
#include "export/pdf/recording_canvas.hpp"

namespace quillory::exports::pdf::testing {

inline constexpr PdfFontId kRegularFont{0};
inline constexpr PdfFontId kBoldFont{1};
inline constexpr PdfFontId kItalicFont{2};

// Font n is face n of the face table.
inline std::array<PdfFontId, kFaceCount> face_fonts() {
  std::array<PdfFontId, kFaceCount> fonts;
  for (std::size_t i = 0; i < kFaceCount; ++i) fonts[i] = PdfFontId{i};
  return fonts;
}

struct RecordingLayout {
  PdfFaces faces = PdfFaces::read().value();
  RecordingPages doc;
  PdfLayout layout{faces, doc, face_fonts(), doc.add_page(kPageWidthMm, kPageHeightMm, kLayerName)};

  // Every operation of one kind on every page, in page order.
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& page : doc.pages)
      for (auto& op : page.of<T>()) out.push_back(op);
    return out;
  }
};

}  // namespace quillory::exports::pdf::testing
