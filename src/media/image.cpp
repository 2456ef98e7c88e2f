/*
 * Decodes JPEG and PNG bytes into 8-bit pixel buffers, reads their headers alone, encodes them
 * again, and converts, crops and resizes the pixels. The signature or the file name's extension
 * picks TurboJPEG or libpng, and both decoders hold the stated size against the pixel cap before
 * they allocate. Library failures come back as text in std::expected, and each call makes its own
 * library state, so calls share nothing. Resizing plans each axis once, then produces one output
 * row at a time, height pass before width pass, and rounds to bytes only at the end.
 */
#include "media/image.hpp"

#include <fmt/format.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <span>

#include "util/fsio.hpp"

namespace quillory::media {
namespace {

std::string_view format_name(PixelFormat format) {
  switch (format) {
    case PixelFormat::grey: return "grey";
    case PixelFormat::rgb: return "RGB";
    case PixelFormat::rgba: return "RGBA";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::size_t byte_count(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  // Widening the first factor makes the whole product std::size_t: 70000 × 70000 is 4.9 billion,
  // which no longer fits in 32 bits.
  return std::size_t{width} * height * channel_count(format);
}

std::string out_of_memory(std::uint32_t width, std::uint32_t height) {
  return fmt::format("not enough memory for a {} × {} picture", width, height);
}

// A header states any size it likes; the pixels are not allocated beyond the cap.
std::optional<std::string> refuse_oversized(std::uint32_t width, std::uint32_t height) {
  // The product is taken in 64 bits so that it cannot wrap below the cap. A picture of exactly the
  // cap passes.
  if (std::uint64_t{width} * height <= kMaxDecodedPixels) return std::nullopt;
  return fmt::format("the picture is too large to read: {} × {} pixels, at most {} million", width,
                     height, kMaxDecodedPixels / 1'000'000);
}

// ---- JPEG (TurboJPEG) ----

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDestroy>;

// For buffers that TurboJPEG allocated itself, which have to go back through its own free
// function.
struct TjFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

// A null handle asks for the error of a call that had no instance, such as a failed init. The text
// is copied into a string, so it outlives the handle it came from.
std::string tj_reason(void* handle) { return tjGetErrorStr2(handle); }

// Reads the header for the size, checks the cap, allocates, then decompresses into tightly packed
// RGB rows. A grey JPEG therefore also comes out with three channels.
std::expected<Picture, std::string> decode_jpeg(std::string_view bytes) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return std::unexpected("cannot decode JPEG picture: " + tj_reason(nullptr));
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int width = 0;
  int height = 0;
  // The header call fills these two as well; the decoder has no use for them.
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), data, bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0) {
    return std::unexpected("cannot decode JPEG picture: " + tj_reason(handle.get()));
  }
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  if (auto refused = refuse_oversized(w, h)) return std::unexpected(std::move(*refused));
  Picture picture;
  try {
    // A size within the cap can still be more than the machine has free, so a failed allocation
    // becomes an error text like the others.
    picture = Picture(w, h, PixelFormat::rgb);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(w, h));
  }
  // A warning (a truncated or slightly damaged file) still leaves a whole
  // picture behind, as other decoders accept; only errors fail.
  if (tjDecompress2(handle.get(), data, bytes.size(), picture.pixels().data(), width, 0, height,
                    TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return std::unexpected("cannot decode JPEG picture: " + tj_reason(handle.get()));
  }
  return picture;
}

// Counts the channels stored in the file, not those of a decoded Picture: a grey JPEG gives 1
// here, while decode_jpeg makes three. An unknown colour space gives 0.
int jpeg_components(int colorspace) {
  switch (colorspace) {
    case TJCS_GRAY: return 1;
    case TJCS_RGB:
    case TJCS_YCbCr: return 3;
    case TJCS_CMYK:
    case TJCS_YCCK: return 4;
    default: return 0;
  }
}

// Whether an APP14 segment starting "Adobe" comes before the first scan.
// Walks the marker segments only; a malformed one ends the walk.
bool has_adobe_marker(std::string_view bytes) {
  std::size_t at = 2;  // after SOI
  // Each turn reads the marker's two bytes and the two length bytes after them, so four must
  // remain; this also keeps the substr start below within the text.
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return false;
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    // Padding may repeat 0xFF before a marker code. Moving one byte on makes the last 0xFF the
    // start of the marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;          // scan or end: no more headers
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes but not the marker, hence the minimum
    // of 2 below.
    const std::size_t length =
        static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
    if (length < 2) return false;
    if (marker == 0xEE && bytes.substr(at + 4, 5) == "Adobe") return true;
    // Skips marker and segment: an APP0 at offset 2 with length 16 leads to offset 20. A length
    // that runs past the end simply ends the loop.
    at += 2 + length;
  }
  return false;
}

// Allocates no pixels and so applies no cap; the size of a picture too large to decode can still
// be read.
std::expected<PictureHeader, std::string> read_jpeg_header(std::string_view bytes) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return std::unexpected("cannot read JPEG header: " + tj_reason(nullptr));
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size(), &width, &height, &subsampling, &colorspace) != 0) {
    return std::unexpected("cannot read JPEG header: " + tj_reason(handle.get()));
  }
  // TurboJPEG reports a stream that ends before any frame header as 0 × 0.
  if (width <= 0 || height <= 0)
    return std::unexpected(std::string("cannot read JPEG header: it holds no frame header"));
  return PictureHeader{PictureKind::jpeg, static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(height), jpeg_components(colorspace),
                       has_adobe_marker(bytes)};
}

// The IHDR chunk, which must come first: length 13, then width, height,
// bit depth and colour type.
std::expected<PictureHeader, std::string> read_png_header(std::string_view bytes) {
  // Each byte goes through unsigned char first, since a plain char above 0x7F could be
  // sign-extended and spoil the higher bytes. The caller makes sure that four bytes exist at the
  // offset.
  auto be32 = [&bytes](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  // 33 bytes are the 8-byte signature, 4 of length, 4 of type, 13 of data and 4 of checksum. The
  // size test stands first because the other two read inside that range. The checksum is not
  // verified.
  if (bytes.size() < 33 || be32(8) != 13 || bytes.substr(12, 4) != "IHDR")
    return std::unexpected(std::string("cannot read PNG header"));
  int components = 0;
  // Offset 25 is the colour type: data starts at 16, and width, height and bit depth take nine
  // bytes. Type 3, a palette, counts as three components because its entries are RGB; type 4 is
  // grey with alpha.
  switch (static_cast<unsigned char>(bytes[25])) {
    case 0: components = 1; break;
    case 2:
    case 3: components = 3; break;
    case 4: components = 2; break;
    case 6: components = 4; break;
    default: return std::unexpected(std::string("cannot read PNG header"));
  }
  // The last value is the Adobe marker's, which belongs to JPEG only.
  return PictureHeader{PictureKind::png, be32(16), be32(20), components, false};
}

// ---- PNG (libpng's simplified interface, which needs no setjmp here) ----

struct PngImage {
  // libpng expects the struct zeroed, with its version set, before the first call.
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }  // harmless after libpng freed it
  // The struct points to state that libpng allocated; a copy would free the same state twice.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Works in libpng's two steps: the first reads the header and fills in size and format, the second
// writes the pixels in whatever format is set between them. The cap check and the allocation sit
// in that gap.
std::expected<Picture, std::string> decode_png(std::string_view bytes) {
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()) == 0) {
    return std::unexpected(fmt::format("cannot decode PNG picture: {}", png.image.message));
  }
  // Has 16-bit samples without colour information taken as sRGB instead of linear light. It must
  // be set before the second step, which does the conversion.
  png.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // The file's own format has to be read before the next line replaces it with the wanted one.
  // Grey and palette pictures thus become RGB, or RGBA when they carry transparency.
  const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  png.image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  const std::uint32_t w = png.image.width;
  const std::uint32_t h = png.image.height;
  if (auto refused = refuse_oversized(w, h)) return std::unexpected(std::move(*refused));
  Picture picture;
  try {
    picture = Picture(w, h, alpha ? PixelFormat::rgba : PixelFormat::rgb);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(w, h));
  }
  // Stride 0 means packed rows. No background colour is needed, because an alpha channel is kept
  // whenever the file has one.
  if (png_image_finish_read(&png.image, nullptr, picture.pixels().data(), 0, nullptr) == 0) {
    return std::unexpected(fmt::format("cannot decode PNG picture: {}", png.image.message));
  }
  return picture;
}

// ---- resampling ----

float filter_support(ResizeFilter filter) {
  // How far the filter reaches to each side of its centre, in source pixels, when the picture is
  // not being shrunk. plan_axis widens it for shrinking.
  switch (filter) {
    case ResizeFilter::nearest: return 0.0f;
    case ResizeFilter::triangle: return 1.0f;
    case ResizeFilter::catmull_rom: return 2.0f;
    case ResizeFilter::lanczos3: return 3.0f;
  }
  return 1.0f;
}

float sinc(float x) {
  // The limit at zero; the formula below would give 0 / 0, a NaN that would spread through the
  // weight sum. It occurs whenever a source pixel lies exactly on the output pixel's centre.
  if (x == 0.0f) return 1.0f;
  const float a = std::numbers::pi_v<float> * x;
  return std::sin(a) / a;
}

// The weight at distance x from the centre, in units of the filter's own scale. Beyond its support
// each filter but nearest gives 0, so plan_axis may include a pixel too many at either end.
float filter_weight(ResizeFilter filter, float x) {
  const float d = std::abs(x);
  switch (filter) {
    case ResizeFilter::nearest: return 1.0f;
    case ResizeFilter::triangle: return std::max(0.0f, 1.0f - d);
    // At half a pixel the first branch gives 0.5625, at one and a half the second gives -0.0625;
    // two of each sum to 1. The negative lobe sharpens edges and is why sums can leave 0..255.
    case ResizeFilter::catmull_rom:
      if (d < 1.0f) return (1.5f * d - 2.5f) * d * d + 1.0f;
      if (d < 2.0f) return ((-0.5f * d + 2.5f) * d - 4.0f) * d + 2.0f;
      return 0.0f;
    case ResizeFilter::lanczos3: return d < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
  }
  return 0.0f;
}

// The source pixels and normalised weights of every output pixel along one
// axis, worked out once per axis instead of once per row.
struct AxisPlan {
  std::vector<std::uint32_t> first;  // first source pixel of output pixel k
  std::vector<std::size_t> offset;   // weights of k are [offset[k], offset[k + 1])
  // One flat list for the whole axis: entry offset[k] + n belongs to source pixel first[k] + n.
  // The offset list is one longer than first, so the last pixel has an end too.
  std::vector<float> weights;
};

// Gives each output pixel one tap of weight 1, so the passes need no special case for this filter.
// Going from 5 pixels to 2 picks source pixels 1 and 3 (5 / 4 and 15 / 4, rounded down).
AxisPlan plan_nearest(std::uint32_t source, std::uint32_t target) {
  AxisPlan plan;
  plan.offset.push_back(0);
  for (std::uint32_t k = 0; k < target; ++k) {
    // floor((k + 0.5) × s / t), exactly.
    const std::uint64_t i = (2 * std::uint64_t{k} + 1) * source / (2 * std::uint64_t{target});
    // Requires a source of at least one pixel, as source - 1 would wrap at zero; resize_picture
    // returns before planning when the picture is empty.
    plan.first.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(i, source - 1)));
    plan.weights.push_back(1.0f);
    plan.offset.push_back(plan.weights.size());
  }
  return plan;
}

// Centres the filter on each output pixel's place in the source and records the weights of the
// pixels under it. When shrinking, the filter is stretched by the ratio so that skipped pixels
// still count. With 4 to 2 and the triangle filter, output 0 has centre 1 and reach 2, and takes
// pixels 0 to 3 with weights 0.75, 0.75, 0.25 and 0, each then divided by 1.75.
AxisPlan plan_axis(std::uint32_t source, std::uint32_t target, ResizeFilter filter) {
  if (filter == ResizeFilter::nearest) return plan_nearest(source, target);
  AxisPlan plan;
  plan.offset.push_back(0);
  const float ratio = static_cast<float>(source) / static_cast<float>(target);
  // Never below 1: when enlarging, the filter keeps its natural width, as a narrower one could
  // fall between source pixels.
  const float spread = std::max(ratio, 1.0f);
  const float reach = filter_support(filter) * spread;
  const auto last = static_cast<std::int64_t>(source) - 1;
  for (std::uint32_t k = 0; k < target; ++k) {
    // Pixels are measured at their middles, hence the half here and in the weight below; without
    // both, the result would shift sideways.
    const float centre = (static_cast<float>(k) + 0.5f) * ratio;
    const auto lo =
        std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(centre - reach)));
    const auto hi = std::min(last, static_cast<std::int64_t>(std::ceil(centre + reach)));
    const std::size_t begin = plan.weights.size();
    float sum = 0.0f;
    for (std::int64_t i = lo; i <= hi; ++i) {
      const float w = filter_weight(filter, (static_cast<float>(i) + 0.5f - centre) / spread);
      plan.weights.push_back(w);
      sum += w;
    }
    // Makes the weights sum to 1, so an even area keeps its brightness, also at the borders where
    // part of the filter is cut off. A zero sum is left alone to avoid dividing by it.
    if (sum != 0.0f) {
      for (std::size_t j = begin; j < plan.weights.size(); ++j) plan.weights[j] /= sum;
    }
    plan.first.push_back(static_cast<std::uint32_t>(lo));
    plan.offset.push_back(plan.weights.size());
  }
  return plan;
}

// dst[x] += w × src[x] along one row. The pointers never overlap (reals
// and bytes in separate buffers), which the compiler is told so that it can
// work on several pixels at once; each sum still takes its terms in order.
void add_weighted_row(float* __restrict dst, const std::uint8_t* __restrict src, float w,
                      std::size_t length) {
  for (std::size_t x = 0; x < length; ++x) dst[x] += w * static_cast<float>(src[x]);
}

// round(value), halves away from zero, kept within 0..255. Adding the half
// in double precision is exact for every float, so truncating the sum
// rounds exactly as std::round does, without a library call per channel.
std::uint8_t to_byte(float value) {
  // Written as a negation so that NaN gives 0 as well. Both limits are tested before the cast,
  // which is undefined for values a byte cannot hold.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(static_cast<double>(value) + 0.5);
}

// One row of output pixels along the width, `Channels` channels each: every
// channel's weighted sum taken over the taps in plan order, as the plain
// loops did, with the channel loop innermost so the compiler can keep the
// sums of one pixel together.
template <std::size_t Channels>
void resample_row_columns(const float* src, const AxisPlan& plan, std::uint32_t width,
                          std::uint8_t* dst) {
  for (std::uint32_t k = 0; k < width; ++k) {
    std::array<float, Channels> acc{};
    // Starts at the first source pixel of this output pixel and moves on by one whole pixel per
    // weight, in step with j.
    const float* tap = src + std::size_t{plan.first[k]} * Channels;
    for (std::size_t j = plan.offset[k]; j < plan.offset[k + 1]; ++j, tap += Channels) {
      const float w = plan.weights[j];
      for (std::size_t c = 0; c < Channels; ++c) acc[c] += w * tap[c];
    }
    for (std::size_t c = 0; c < Channels; ++c) dst[k * Channels + c] = to_byte(acc[c]);
  }
}

// Output row k of the height pass, as 32-bit reals: the source rows of its
// taps weighted and summed in plan order, or the source row itself when the
// height does not change.
void resample_row(const Picture& picture, const AxisPlan* plan, std::uint32_t k,
                  std::vector<float>& row) {
  // A null plan means that output row k is source row k. In both cases the row must already have
  // the source's width times its channels, because it is filled and never resized here.
  if (!plan) {
    const auto src = picture.row(k);
    std::copy(src.begin(), src.end(), row.begin());
    return;
  }
  // The caller reuses the buffer, so sums of the previous output row would otherwise be added in.
  std::fill(row.begin(), row.end(), 0.0f);
  for (std::size_t j = plan->offset[k]; j < plan->offset[k + 1]; ++j) {
    // The tap's position within this row's weights is also its distance from the first source row.
    const auto src = picture.row(plan->first[k] + static_cast<std::uint32_t>(j - plan->offset[k]));
    add_weighted_row(row.data(), src.data(), plan->weights[j], row.size());
  }
}

// One row of reals → one output row of bytes along the width.
void resample_columns(const std::vector<float>& row, const AxisPlan* plan, std::size_t channels,
                      std::span<std::uint8_t> dst) {
  // Without a plan the widths agree, so the row and the output have the same number of values;
  // only the rounding remains.
  if (!plan) {
    std::transform(row.begin(), row.end(), dst.begin(), to_byte);
    return;
  }
  const auto width = static_cast<std::uint32_t>(dst.size() / channels);
  // The channel count becomes a template argument here, giving each inner loop a fixed length.
  // Anything but 1 or 3 is taken as four channels.
  switch (channels) {
    case 1: resample_row_columns<1>(row.data(), *plan, width, dst.data()); break;
    case 3: resample_row_columns<3>(row.data(), *plan, width, dst.data()); break;
    default: resample_row_columns<4>(row.data(), *plan, width, dst.data()); break;
  }
}

}  // namespace

std::size_t channel_count(PixelFormat format) {
  switch (format) {
    case PixelFormat::grey: return 1;
    case PixelFormat::rgb: return 3;
    case PixelFormat::rgba: return 4;
  }
  return 3;
}

// Allocation failure leaves as std::bad_alloc, which the two decoders turn into text.
Picture::Picture(std::uint32_t width, std::uint32_t height, PixelFormat format)
    : width_(width), height_(height), format_(format), pixels_(byte_count(width, height, format)) {}

std::expected<Picture, std::string> Picture::from_pixels(std::uint32_t width, std::uint32_t height,
                                                         PixelFormat format,
                                                         std::vector<std::uint8_t> pixels) {
  // The size must match exactly, since row() slices the buffer by width and channels alone: 2 × 2
  // RGB needs 12 bytes, and 11 or 13 are both refused.
  const std::size_t expected = byte_count(width, height, format);
  if (pixels.size() != expected) {
    return std::unexpected(fmt::format("pixel data has {} bytes, expected {} for {} × {} {}",
                                       pixels.size(), expected, width, height,
                                       format_name(format)));
  }
  Picture picture;
  picture.width_ = width;
  picture.height_ = height;
  picture.format_ = format;
  picture.pixels_.assign(pixels.begin(), pixels.end());
  return picture;
}

// Rows are packed without padding: row 2 of a picture 10 pixels wide in RGB starts at byte 60. The
// span is a view into the picture's buffer, so it must not outlive it.
std::span<const std::uint8_t> Picture::row(std::uint32_t y) const {
  assert(y < height_);
  const std::size_t length = std::size_t{width_} * channels();
  return std::span(pixels_).subspan(length * y, length);
}

std::span<std::uint8_t> Picture::row(std::uint32_t y) {
  // The same precondition as for reading; the assert checks it only in builds without NDEBUG.
  assert(y < height_);
  const std::size_t length = std::size_t{width_} * channels();
  return std::span(pixels_).subspan(length * y, length);
}

// Looks at the leading bytes only. The third JPEG byte is the start of the next marker, and PNG
// must show its full eight-byte signature, so shorter input gives none.
std::optional<PictureKind> sniff_picture_kind(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return PictureKind::jpeg;
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return PictureKind::png;
  return std::nullopt;
}

std::optional<PictureKind> picture_kind_from_name(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // Lowers ASCII letters only, independent of the locale, so "photo.JPG" counts as JPEG and other
  // bytes stay as they are.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  if (ext == ".jpg" || ext == ".jpeg") return PictureKind::jpeg;
  if (ext == ".png") return PictureKind::png;
  return std::nullopt;
}

std::expected<Picture, std::string> decode_picture(std::string_view bytes) {
  const auto kind = sniff_picture_kind(bytes);
  if (!kind) return std::unexpected("not a JPEG or PNG picture");
  return decode_picture(bytes, *kind);
}

std::expected<PictureHeader, std::string> read_picture_header(std::string_view bytes) {
  const auto kind = sniff_picture_kind(bytes);
  if (!kind) return std::unexpected("not a JPEG or PNG picture");
  return *kind == PictureKind::jpeg ? read_jpeg_header(bytes) : read_png_header(bytes);
}

// Takes the kind as given, without looking at the signature; bytes of the other kind end in the
// chosen library's error.
std::expected<Picture, std::string> decode_picture(std::string_view bytes, PictureKind kind) {
  return kind == PictureKind::jpeg ? decode_jpeg(bytes) : decode_png(bytes);
}

std::expected<Picture, std::string> read_picture_file(const std::filesystem::path& path) {
  auto bytes = util::read_file_bytes(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  // A known extension decides the decoder, even over the content; the signature is consulted only
  // for other names.
  if (const auto kind = picture_kind_from_name(path)) return decode_picture(*bytes, *kind);
  return decode_picture(*bytes);
}

std::expected<std::string, std::string> encode_jpeg(const Picture& picture, int quality) {
  if (quality < 1 || quality > 100) {
    return std::unexpected(fmt::format("JPEG quality must be 1 to 100, not {}", quality));
  }
  if (picture.empty()) return std::unexpected("cannot encode an empty picture");
  TjHandle handle(tjInitCompress());
  if (!handle) return std::unexpected("cannot encode JPEG picture: " + tj_reason(nullptr));
  int pixel_format = TJPF_RGB;
  // Colour is stored at half resolution both ways; a grey picture switches to a form without
  // colour planes.
  int subsampling = TJSAMP_420;
  if (picture.format() == PixelFormat::grey) {
    pixel_format = TJPF_GRAY;
    subsampling = TJSAMP_GRAY;
  } else if (picture.format() == PixelFormat::rgba) {
    pixel_format = TJPF_RGBX;  // the fourth byte is skipped
  }
  // A null pointer and no flags let TurboJPEG allocate the output at the size it needs.
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(
      handle.get(), picture.pixels().data(), static_cast<int>(picture.width()), 0,
      static_cast<int>(picture.height()), pixel_format, &raw, &size, subsampling, quality, 0);
  // Takes ownership before the result is checked, so a buffer left by a failed call is freed too.
  const std::unique_ptr<unsigned char, TjFree> buffer(raw);
  if (rc != 0) return std::unexpected("cannot encode JPEG picture: " + tj_reason(handle.get()));
  // Copied with its explicit size, since JPEG data may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

std::expected<std::string, std::string> encode_png(const Picture& picture) {
  if (picture.empty()) return std::unexpected("cannot encode an empty picture");
  // Both passes below must describe the picture identically, or the measured size would not fit
  // the second one.
  const auto fill = [&](PngImage& png) {
    png.image.width = picture.width();
    png.image.height = picture.height();
    png.image.format = picture.format() == PixelFormat::grey  ? PNG_FORMAT_GRAY
                       : picture.format() == PixelFormat::rgb ? PNG_FORMAT_RGB
                                                              : PNG_FORMAT_RGBA;
  };
  // The first call only measures; libpng frees its state after each call.
  png_alloc_size_t size = 0;
  {
    PngImage png;
    fill(png);
    // With no memory given, libpng only stores the number of bytes it would need in size.
    if (png_image_write_to_memory(&png.image, nullptr, &size, 0, picture.pixels().data(), 0,
                                  nullptr) == 0) {
      return std::unexpected(fmt::format("cannot encode PNG picture: {}", png.image.message));
    }
  }
  std::string out(size, '\0');
  PngImage png;
  fill(png);
  // Here size goes in as the room available and comes back as the bytes written, to which the
  // string is then cut.
  if (png_image_write_to_memory(&png.image, out.data(), &size, 0, picture.pixels().data(), 0,
                                nullptr) == 0) {
    return std::unexpected(fmt::format("cannot encode PNG picture: {}", png.image.message));
  }
  out.resize(size);
  return out;
}

Picture convert_picture(const Picture& picture, PixelFormat format) {
  // Returns a plain copy. It also means that the loop below sees two different formats, so a grey
  // target always has at least three source channels to read.
  if (picture.format() == format) return picture;
  Picture out(picture.width(), picture.height(), format);
  const std::size_t from = picture.channels();
  const std::size_t to = out.channels();
  const std::size_t count = std::size_t{picture.width()} * picture.height();
  const std::uint8_t* src = picture.pixels().data();
  std::uint8_t* dst = out.pixels().data();
  for (std::size_t p = 0; p < count; ++p, src += from, dst += to) {
    if (format == PixelFormat::grey) {
      // The weights in ten-thousandths are exact, so integer arithmetic
      // rounds the true weighted sum (halves up).
      dst[0] = static_cast<std::uint8_t>((2126u * src[0] + 7152u * src[1] + 722u * src[2] + 5000u) /
                                         10000u);
      continue;
    }
    if (from == 1) {
      dst[0] = dst[1] = dst[2] = src[0];
    } else {
      // Copies the three colours; alpha in an RGBA source is dropped without blending.
      std::memcpy(dst, src, 3);
    }
    // The source has no alpha in this case, so the pixels become opaque.
    if (to == 4) dst[3] = 255;
  }
  return out;
}

Picture crop_picture(const Picture& picture, PixelRect rect) {
  // The corner is limited first, so the subtractions below cannot wrap. In a picture 100 wide, x
  // 90 with width 20 leaves 10 columns, and x 120 leaves none, which gives an empty picture
  // instead of an error.
  const std::uint32_t x = std::min(rect.x, picture.width());
  const std::uint32_t y = std::min(rect.y, picture.height());
  const std::uint32_t w = std::min(rect.width, picture.width() - x);
  const std::uint32_t h = std::min(rect.height, picture.height() - y);
  Picture out(w, h, picture.format());
  const std::size_t channels = picture.channels();
  for (std::uint32_t r = 0; r < h; ++r) {
    const auto src = picture.row(y + r).subspan(x * channels, w * channels);
    std::copy(src.begin(), src.end(), out.row(r).begin());
  }
  return out;
}

Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height,
                       ResizeFilter filter) {
  if (width == 0 || height == 0) return Picture(0, 0, picture.format());
  Picture out(width, height, picture.format());
  // There is nothing to sample, and the planners need at least one source pixel, so the picture
  // keeps the requested size with nothing drawn into it.
  if (picture.empty()) return out;
  if (width == picture.width() && height == picture.height()) return picture;
  // Row by row, so that only one row of reals is held, not the whole
  // picture after the height pass; each value takes the same steps.
  std::optional<AxisPlan> rows;
  // A side that does not change gets no plan, and its pass then hands the values through
  // unfiltered.
  if (height != picture.height()) rows = plan_axis(picture.height(), height, filter);
  std::optional<AxisPlan> columns;
  if (width != picture.width()) columns = plan_axis(picture.width(), width, filter);
  // Holds one row at the source's width, because the height pass runs first. From 1920 × 1080 RGB
  // that is 5760 values, whatever the target size.
  std::vector<float> row(std::size_t{picture.width()} * picture.channels());
  for (std::uint32_t k = 0; k < height; ++k) {
    resample_row(picture, rows ? &*rows : nullptr, k, row);
    resample_columns(row, columns ? &*columns : nullptr, picture.channels(), out.row(k));
  }
  return out;
}

// Keeps the proportions, rounding halves up in integers by adding half the divisor. 1920 × 1080 at
// width 500 gives (1080000 + 1920) / 3840 = 281, from an exact 281.25.
std::uint32_t height_for_width(std::uint32_t width, std::uint32_t height, std::uint32_t new_width) {
  assert(width > 0);
  const std::uint64_t twice = 2 * std::uint64_t{height} * new_width;
  const std::uint64_t rounded = (twice + width) / (2 * std::uint64_t{width});
  // A very flat picture would round to zero rows: 1000 × 1 at width 100 gives 1200 / 2000 = 0,
  // which is raised to 1. The upper limit keeps the cast from cutting off bits.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rounded, 1, UINT32_MAX));
}

}  // namespace quillory::media
