// Which video stills a job keeps: sharp ones, no near-duplicates, at least
// one per minute of video where the stills allow it, at most two per minute,
// and for fast articles at most one per tenth of the video.
//
// Pure computation over the measures of the stills, in the order they were
// taken; results are indices into that list, in time order. Every sort is
// stable, so equal keys keep the order they came in. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillory::pipeline {

// The measures of one extracted still.
struct FrameSample {
  std::int64_t timestamp_ms = 0;  // when the still was taken
  double sharpness = 0;           // Laplacian variance
  std::uint64_t dhash = 0;        // difference hash
};

inline constexpr double kSharpnessNeeded = 12.0;       // first pass keeps only these
inline constexpr int kNearDuplicateBits = 6;           // hashes this close are the same still
inline constexpr std::size_t kRecentKeptCompared = 6;  // first pass looks this far back
inline constexpr std::size_t kFastArticleSlices = 10;  // slices for fast articles

// Hashes that differ in 6 bits or fewer.
bool is_near_duplicate(std::uint64_t a, std::uint64_t b);

// One still per whole minute of `duration_ms`, at least 1.
std::size_t minimum_frame_count(std::int64_t duration_ms);

// ceil(duration_ms / 3 600 000 × 120) in 64-bit reals, raised to `minimum`;
// 0 for a negative value.
std::size_t frame_cap(std::int64_t duration_ms, std::size_t minimum);

// The stills to keep, in time order. First pass, in sample order: a still
// with sharpness of at least 12.0 (not a number fails) is kept unless it is a
// near-duplicate of one of the last six kept. Second pass, only while fewer
// than `minimum` are kept: the rest, blurred ones included, sharpest first
// (IEEE total order, ties in sample order), each kept unless a near-duplicate
// of any kept still, until `minimum` are kept. Above frame_cap the sharpest
// stay (ties in kept order). Finally sorted by time (ties in kept order).
// `minimum` is normally minimum_frame_count(duration_ms).
std::vector<std::size_t> select_frames(std::span<const FrameSample> samples,
                                       std::int64_t duration_ms, std::size_t minimum);

// Of `selected` (indices into `samples`, in time order), the sharpest still
// of each of `slices` equal slices of the video, the earlier one on equal
// sharpness; in time order. Times before the start fall in the first slice,
// times past the end in the last. No slices gives nothing.
// Requires: every index of `selected` is below samples.size().
std::vector<std::size_t> one_frame_per_slice(std::span<const FrameSample> samples,
                                             std::span<const std::size_t> selected,
                                             std::int64_t duration_ms, std::size_t slices);

}  // namespace quillory::pipeline
