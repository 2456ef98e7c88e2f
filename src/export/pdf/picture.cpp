/*
 * Draws one picture at the layout's cursor: the header is read, the bytes are made into a JPEG,
 * the size is fitted to the column, and then room is made and the cursor moved. Each early return
 * comes before the layout is touched, which is what keeps a skipped picture from leaving a gap.
 */
#include "export/pdf/picture.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "media/image.hpp"

namespace quillory::exports::pdf {
namespace {

constexpr int kPngJpegQuality = 90;

struct Embeddable {
  std::string jpeg;
  JpegColor color = JpegColor::rgb;
};

// The marker only matters with four components; a count not listed gives no colour, and the
// picture is then skipped.
std::optional<JpegColor> jpeg_color(const media::PictureHeader& header) {
  switch (header.components) {
    case 1: return JpegColor::gray;
    case 3: return JpegColor::rgb;
    case 4: return header.adobe_marker ? JpegColor::inverted_cmyk : JpegColor::cmyk;
    default: return std::nullopt;
  }
}

// The picture's colours over white, alpha dropped.
media::Picture onto_white(const media::Picture& picture) {
  if (picture.format() != media::PixelFormat::rgba)
    return media::convert_picture(picture, media::PixelFormat::rgb);
  media::Picture out(picture.width(), picture.height(), media::PixelFormat::rgb);
  auto from = picture.pixels();
  auto to = out.pixels();
  for (std::size_t p = 0, q = 0; p < from.size(); p += 4, q += 3) {
    const unsigned alpha = from[p + 3];
    // Adding 127 before dividing by 255 rounds to the nearest value. Black at alpha 128 gives (0 +
    // 255 * 127 + 127) / 255 = 127; alpha 0 gives 255, and alpha 255 gives the colour back
    // unchanged.
    for (std::size_t c = 0; c < 3; ++c)
      to[q + c] =
          static_cast<std::uint8_t>((from[p + c] * alpha + 255 * (255 - alpha) + 127) / 255);
  }
  return out;
}

// A PNG is not DCT data: it is decoded and embedded as a JPEG.
std::optional<Embeddable> embeddable(std::string bytes, const media::PictureHeader& header) {
  if (header.kind == media::PictureKind::jpeg) {
    auto color = jpeg_color(header);
    if (!color) return std::nullopt;
    return Embeddable{std::move(bytes), *color};
  }
  auto decoded = media::decode_picture(bytes, media::PictureKind::png);
  if (!decoded) return std::nullopt;
  auto jpeg = media::encode_jpeg(onto_white(*decoded), kPngJpegQuality);
  if (!jpeg) return std::nullopt;
  return Embeddable{std::move(*jpeg), JpegColor::rgb};
}

}  // namespace

void place_pdf_image(PdfLayout& layout, std::string picture, std::string_view caption) {
  auto header = media::read_picture_header(picture);
  if (!header || header->width == 0 || header->height == 0) return;
  const auto pixels_w = static_cast<float>(header->width);
  const auto pixels_h = static_cast<float>(header->height);
  // The bytes are moved away here, so the header has to be read before this; the sizes below come
  // from it.
  auto image = embeddable(std::move(picture), *header);
  if (!image) return;

  // A 1700 × 850 picture has h_fit 85 and takes the full 170 mm; a 1000 × 1000 one has h_fit 170,
  // so it is held to 105 × 105 mm and starts 32.5 mm into the column.
  const float h_fit = pixels_h * kBodyWidthMm / pixels_w;
  const float h = std::min(kPictureMaxHeightMm, h_fit);
  const float w =
      h_fit <= kPictureMaxHeightMm ? kBodyWidthMm : pixels_w * kPictureMaxHeightMm / pixels_h;
  // Has to run before layout.y is used, since a new page changes the cursor.
  ensure_space(layout, h + (caption.empty() ? kPictureRoomMm : kPictureCaptionRoomMm));
  const float x = kBodyLeftMm + (kBodyWidthMm - w) / 2;
  const double dpi = static_cast<double>(pixels_w) / (static_cast<double>(w) / 25.4);
  const PdfImageId id =
      layout.document.add_jpeg(std::move(image->jpeg), header->width, header->height, image->color);
  // layout.y grows down the page, while the image is placed by its lower edge measured from the
  // bottom, hence the subtraction of both y and h.
  current_layer(layout).image(id, x, kPageHeightMm - layout.y - h, dpi);
  layout.y += h + kPictureGapMm;
  if (!caption.empty()) {
    // Stays open to the end of the block, so the caption's text is flowed inside this element.
    const StructureScope caption_element(layout.document, "Caption");
    const std::array<TextRun, 1> runs = {TextRun{std::string(caption), false, true}};
    flow_text(layout, runs, block_style(Block::caption));
  }
  layout.y += kPictureAfterMm;
}

}  // namespace quillory::exports::pdf
