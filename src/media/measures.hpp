// The two measures taken of every video still: sharpness (the variance of
// the Laplacian, large for a crisp picture, small for a blurred or flat one)
// and a 64-bit difference hash (a fingerprint of the coarse brightness
// pattern; stills whose hashes differ in few bits show nearly the same
// thing).
//
// Both work on the analysis picture: 8-bit grey, reduced to at most 640
// pixels wide with the triangle filter. Pure functions apart from
// analyse_frame, which reads one file; any thread, nothing throws.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "media/image.hpp"

namespace quillory::media {

inline constexpr std::uint32_t kAnalysisWidthLimit = 640;  // pixels
inline constexpr std::uint32_t kHashWidth = 9;             // pixels, 8 pairs a row
inline constexpr std::uint32_t kHashHeight = 8;            // pixels, 8 rows

struct FrameMeasures {
  double sharpness = 0;     // Laplacian variance, grey levels squared
  std::uint64_t dhash = 0;  // first pair of the top row in bit 63

  bool operator==(const FrameMeasures&) const = default;
};

// The picture in grey; when wider than 640 pixels, resized with the triangle
// filter to 640 × height_for_width(…, 640).
Picture analysis_picture(const Picture& picture);

// Population variance of L = up + down + left + right − 4 × centre over the
// pixels off the border, on grey levels 0..255: mean(L²) − mean(L)². 0 for a
// picture narrower or lower than 3 pixels. A picture that is not grey is
// converted first.
double laplacian_variance(const Picture& picture);

// The picture (converted to grey first when it is not) resized to 9 × 8 with
// the triangle filter; row by row from the top, pair by pair from the left,
// one bit each, 1 when the left pixel is brighter than the right.
std::uint64_t difference_hash(const Picture& picture);

// Both measures of analysis_picture(picture).
FrameMeasures measure_picture(const Picture& picture);

// Reads and decodes the still at `path` and measures it. Errors are those of
// read_picture_file. Blocking.
std::expected<FrameMeasures, std::string> analyse_frame(const std::filesystem::path& path);

// 16 lowercase hexadecimal digits, zero-padded: the text form of a hash.
std::string dhash_hex(std::uint64_t dhash);

}  // namespace quillory::media
