// A PdfLayout over recording pages with the real Lato faces, and the
// helpers the picture and document tests read the drawing back with.
#pragma once

#include <vector>

#include "export/pdf/fonts.hpp"
#include "export/pdf/layout.hpp"
#include "export/pdf/recording_canvas.hpp"

namespace quillory::exports::pdf::testing {

inline constexpr PdfFontId kRegularFont{0};
inline constexpr PdfFontId kBoldFont{1};
inline constexpr PdfFontId kItalicFont{2};

struct RecordingLayout {
  PdfFaces faces = read_lato_faces().value();
  RecordingPages doc;
  PdfLayout layout{faces,
                   doc,
                   {kRegularFont, kBoldFont, kItalicFont},
                   doc.add_page(kPageWidthMm, kPageHeightMm, kLayerName)};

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
