// One picture of the PDF export, fitted into the text column at the
// cursor with its caption under it.
//
// JPEG bytes are embedded unchanged, declared by their component count
// (1 gray, 3 RGB, 4 CMYK, inverted when an Adobe marker says so); a PNG
// is composited onto white and embedded as a JPEG of quality 90. Anything
// else (another format, an unreadable header, a zero size, a JPEG of
// another component count, a PNG that does not decode) is skipped
// silently: nothing drawn, the cursor unchanged. Same thread and
// ownership as the PdfLayout it draws on.
#pragma once

#include <string>
#include <string_view>

#include "export/pdf/layout.hpp"

namespace quillory::exports::pdf {

inline constexpr float kPictureMaxHeightMm = 105;   // the column's width is kBodyWidthMm
inline constexpr float kPictureCaptionRoomMm = 14;  // kept below a picture with a caption
inline constexpr float kPictureRoomMm = 6;          // below one without
inline constexpr float kPictureGapMm = 2.5f;        // between the picture and its caption
inline constexpr float kPictureAfterMm = 4.0f;      // after the caption, or the picture alone

// Fits the W × H picture into 170 × 105 mm (h = min(105, H × 170 / W), w
// = 170 when that fits, else W × 105 / H), makes room for h + 14 mm with a
// caption or h + 6 without (a new page when the cursor is too low),
// centres it on the column with its top at the cursor, at W / (w / 25.4)
// dpi, then moves the cursor h + 2.5; a caption flows as one italic run in
// the caption style; the cursor then moves 4 mm more. Takes the bytes.
void place_pdf_image(PdfLayout& layout, std::string picture, std::string_view caption);

}  // namespace quillory::exports::pdf
