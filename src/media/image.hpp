// Pictures in memory: 8-bit grey, RGB or RGBA pixels, decoded from JPEG or
// PNG, encoded back to either, converted between pixel formats, cropped and
// resampled with a small set of named filters.
//
// Every function is pure apart from read_picture_file, which reads one file;
// all are safe on any thread and none throws. Failures are fixed English
// texts meant to end up in a stage error or a log line. Pixel values stay in
// 0..255 (never scaled to 0..1). A Picture owns its pixels and copies like a
// value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "media/pixel_memory.hpp"

namespace quillory::media {

enum class PixelFormat : std::uint8_t { grey, rgb, rgba };

// 1, 3 or 4.
std::size_t channel_count(PixelFormat format);

// A rectangle of pixels, rows top to bottom, each row left to right with the
// channels of one pixel side by side and no padding between rows.
class Picture {
 public:
  Picture() = default;  // 0 × 0, RGB
  // Every byte 0 (an RGBA picture is then fully transparent).
  Picture(std::uint32_t width, std::uint32_t height, PixelFormat format);

  // Takes `pixels` as they are. Fails with "pixel data has {n} bytes, expected
  // {m} for {w} × {h} {format}" when the size does not match.
  static std::expected<Picture, std::string> from_pixels(std::uint32_t width, std::uint32_t height,
                                                         PixelFormat format,
                                                         std::vector<std::uint8_t> pixels);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }
  std::size_t channels() const { return channel_count(format_); }
  bool empty() const { return width_ == 0 || height_ == 0; }

  std::span<const std::uint8_t> pixels() const { return pixels_; }
  std::span<std::uint8_t> pixels() { return pixels_; }
  // Requires: y < height().
  std::span<const std::uint8_t> row(std::uint32_t y) const;
  std::span<std::uint8_t> row(std::uint32_t y);

  bool operator==(const Picture&) const = default;

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelFormat format_ = PixelFormat::rgb;
  std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels_;
};

enum class PictureKind : std::uint8_t { jpeg, png };

// From the first bytes: JPEG starts FF D8 FF, PNG with its 8-byte signature.
std::optional<PictureKind> sniff_picture_kind(std::string_view bytes);
// From the extension, ignoring letter case: ".jpg", ".jpeg", ".png".
std::optional<PictureKind> picture_kind_from_name(const std::filesystem::path& path);

// The most pixels a decoded picture may have (64 million: well above an 8K
// frame). Pictures may come from remote services, whose headers can claim
// any size.
inline constexpr std::uint64_t kMaxDecodedPixels = 64'000'000;

// What a picture's header says, read without decoding any pixels.
struct PictureHeader {
  PictureKind kind = PictureKind::jpeg;
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
  int components = 0;  // JPEG: 1, 3 or 4; PNG: 1 grey, 2 grey + alpha, 3 RGB or palette, 4 RGBA
  bool adobe_marker = false;  // JPEG: an APP14 "Adobe" marker precedes the scan
};

// The header of a JPEG (its frame header, through TurboJPEG's header
// reader) or a PNG (its IHDR chunk), recognised from the content. Errors:
// "not a JPEG or PNG picture", "cannot read JPEG header: {reason}" (also
// "… it holds no frame header"), "cannot read PNG header". A PNG may say
// 0 × 0; a JPEG never does.
std::expected<PictureHeader, std::string> read_picture_header(std::string_view bytes);

// Decodes a JPEG or PNG recognised from its content. A JPEG gives RGB (grey
// JPEGs included); a PNG gives RGBA when it has an alpha channel or a
// transparent colour, RGB otherwise; 16-bit PNG samples without colour-space
// information are read as sRGB and cut to 8 bits. A JPEG that libjpeg only
// warns about (such as a truncated file) still decodes. Errors: "not a JPEG
// or PNG picture", "cannot decode JPEG picture: {reason}", "cannot decode PNG
// picture: {reason}", "the picture is too large to read: {w} × {h} pixels,
// at most 64 million" (checked from the header, before any pixel memory is
// taken), "not enough memory for a {w} × {h} picture".
std::expected<Picture, std::string> decode_picture(std::string_view bytes);
// The same with the format given, not guessed.
std::expected<Picture, std::string> decode_picture(std::string_view bytes, PictureKind kind);

// Reads the whole file and decodes it, the format taken from the file name's
// extension and, when that is neither JPEG nor PNG, from the content. A file
// that cannot be read gives the reader's text: "no file \"{path}\"" or
// "cannot read \"{path}\": {reason}".
std::expected<Picture, std::string> read_picture_file(const std::filesystem::path& path);

// Baseline JPEG with 4:2:0 chroma subsampling (grey pictures as one-channel
// JPEG); the alpha channel of an RGBA picture is dropped. Errors: "JPEG
// quality must be 1 to 100, not {q}", "cannot encode an empty picture",
// "cannot encode JPEG picture: {reason}".
std::expected<std::string, std::string> encode_jpeg(const Picture& picture, int quality);
// 8-bit PNG of the picture's own format. Errors: "cannot encode an empty
// picture", "cannot encode PNG picture: {reason}".
std::expected<std::string, std::string> encode_png(const Picture& picture);

// The picture in another pixel format. To grey: round(0.2126 R + 0.7152 G +
// 0.0722 B), computed exactly and halves rounded up, alpha ignored. To RGB:
// alpha dropped, or grey copied to all three channels. To RGBA: alpha 255.
// The same format gives a copy.
Picture convert_picture(const Picture& picture, PixelFormat format);

struct PixelRect {
  std::uint32_t x = 0;       // left column
  std::uint32_t y = 0;       // top row
  std::uint32_t width = 0;   // pixels
  std::uint32_t height = 0;  // pixels
};

// What of `rect` lies inside the picture, copied out (possibly
// empty, never out of bounds).
Picture crop_picture(const Picture& picture, PixelRect rect);

// Resampling filters. Each output pixel k along an axis of source length s
// and target length t is centred at c = (k + 0.5) × s / t in source
// coordinates.
//   nearest:     the source pixel floor(c), never past the last one.
//   triangle:    spread q = max(s / t, 1); the pixels i from floor(c − q) to
//                ceil(c + q) inside the picture weighted max(0, 1 − |x|),
//                x = (i + 0.5 − c) / q; the weighted mean.
//   catmull_rom: as triangle with support 2 and the cubic of B = 0, C = 0.5:
//                1.5|x|³ − 2.5|x|² + 1 below 1, −0.5|x|³ + 2.5|x|² − 4|x| + 2
//                below 2.
//   lanczos3:    as triangle with support 3 and sinc(x) × sinc(x / 3).
enum class ResizeFilter : std::uint8_t { nearest, triangle, catmull_rom, lanczos3 };

// The picture resampled to `width` × `height`: first along the height, then
// along the width, intermediate values as 32-bit reals, the results rounded
// to the nearest integer (halves away from zero) and kept within 0..255.
// An axis whose length does not change is copied as it is. A zero target
// size gives an empty picture; an empty source gives an all-zero picture of
// the target size. The pixel format stays.
Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height,
                       ResizeFilter filter);

// round(height × new_width / width), halves away from zero, at least 1: the
// height that keeps the aspect ratio at a new width. Requires: width > 0.
std::uint32_t height_for_width(std::uint32_t width, std::uint32_t height, std::uint32_t new_width);

}  // namespace quillory::media
