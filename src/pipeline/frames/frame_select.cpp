/*
 * Works on indices into the caller's samples, never on copies, so the same index list passes from
 * filter to sort to cut. select_frames sets its cap first, then fills its list in up to two
 * passes, trims it and puts it back in time order. one_frame_per_slice can thin that result
 * further, reading the same samples through the indices. No state outlives a call.
 */
#include "pipeline/frames/frame_select.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace quillory::pipeline {
namespace {

// IEEE total order as a signed integer: −NaN < −∞ < … < −0 < +0 < … < +∞ <
// +NaN, so a sharpness that is not a number still sorts somewhere fixed.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  // For a negative value the shift yields all ones, then 0x7FFF…FF, so every bit but the sign
  // flips and larger magnitudes sort lower: −0 becomes −1, just below +0 at 0. Positive values are
  // left alone.
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

void sort_sharpest_first(std::vector<std::size_t>& indices, std::span<const FrameSample> samples) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    // Comparing the doubles directly would break the strict weak ordering that stable_sort
    // requires as soon as one is NaN.
    return total_order_key(samples[a].sharpness) > total_order_key(samples[b].sharpness);
  });
}

void sort_by_time(std::vector<std::size_t>& indices, std::span<const FrameSample> samples) {
  std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
    return samples[a].timestamp_ms < samples[b].timestamp_ms;
  });
}

bool near_any(std::span<const FrameSample> samples, std::span<const std::size_t> kept,
              std::uint64_t dhash) {
  return std::any_of(kept.begin(), kept.end(),
                     [&](std::size_t k) { return is_near_duplicate(samples[k].dhash, dhash); });
}

}  // namespace

bool is_near_duplicate(std::uint64_t a, std::uint64_t b) {
  // Closeness does not carry over: two hashes each 6 bits from a third can differ from each other
  // by 12.
  return std::popcount(a ^ b) <= kNearDuplicateBits;
}

std::size_t minimum_frame_count(std::int64_t duration_ms) {
  const std::int64_t minutes = duration_ms / 60'000;
  return minutes < 1 ? 1 : static_cast<std::size_t>(minutes);
}

std::size_t frame_cap(std::int64_t duration_ms, std::size_t minimum) {
  // 120 per hour is two per minute, rounded up: 100 000 ms gives 3.33, so 4.
  double cap = std::ceil(static_cast<double>(duration_ms) / 3'600'000.0 * 120.0);
  cap = std::max(cap, static_cast<double>(minimum));
  if (!(cap > 0.0)) return 0;
  constexpr auto kMax = std::numeric_limits<std::size_t>::max();
  // As a double, kMax rounds up to 2^64, which size_t cannot hold, so equality must saturate too.
  return cap >= static_cast<double>(kMax) ? kMax : static_cast<std::size_t>(cap);
}

// Only the last six kept are compared in the first pass, so a scene that
// comes back later in the video is welcome again.
std::vector<std::size_t> select_frames(std::span<const FrameSample> samples,
                                       std::int64_t duration_ms, std::size_t minimum) {
  const std::size_t cap = frame_cap(duration_ms, minimum);
  std::vector<std::size_t> kept;
  std::vector<bool> taken(samples.size(), false);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!(samples[i].sharpness >= kSharpnessNeeded)) continue;
    // With 9 kept this is 3, comparing entries 3 to 8; with 4 kept the min makes it 0 instead of
    // wrapping below zero.
    const std::size_t from = kept.size() - std::min(kept.size(), kRecentKeptCompared);
    if (near_any(samples, std::span(kept).subspan(from), samples[i].dhash)) continue;
    kept.push_back(i);
    taken[i] = true;
  }

  if (kept.size() < minimum) {
    std::vector<std::size_t> rest;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!taken[i]) rest.push_back(i);
    }
    sort_sharpest_first(rest, samples);
    for (const std::size_t i : rest) {
      if (kept.size() >= minimum) break;
      // Compares against everything kept, so the result may stay below `minimum` when the
      // remaining stills are all near-duplicates.
      if (near_any(samples, kept, samples[i].dhash)) continue;
      kept.push_back(i);
    }
  }

  // The cap is at least `minimum`, so only a first pass that kept too many leads here.
  if (kept.size() > cap) {
    sort_sharpest_first(kept, samples);
    kept.resize(cap);
  }
  // The second pass and the cut both leave the list out of time order.
  sort_by_time(kept, samples);
  return kept;
}

std::vector<std::size_t> one_frame_per_slice(std::span<const FrameSample> samples,
                                             std::span<const std::size_t> selected,
                                             std::int64_t duration_ms, std::size_t slices) {
  if (slices == 0) return {};
  // The floor of 1 ms keeps the width above zero for the division below.
  const double width =
      static_cast<double>(std::max<std::int64_t>(duration_ms, 1)) / static_cast<double>(slices);
  const auto last = static_cast<double>(slices - 1);
  std::vector<std::optional<std::size_t>> held(slices);
  for (const std::size_t index : selected) {
    const double position = std::floor(static_cast<double>(samples[index].timestamp_ms) / width);
    // Clamped while still a double, since casting an out-of-range value is undefined. With 600 000
    // ms and 10 slices, 125 000 falls in slice 2, and 600 000 gives 10, held to 9.
    const std::size_t slice =
        position < 0.0 ? 0 : (position > last ? slices - 1 : static_cast<std::size_t>(position));
    auto& holder = held[slice];
    if (!holder || samples[index].sharpness > samples[*holder].sharpness) holder = index;
  }
  std::vector<std::size_t> result;
  for (const auto& holder : held) {
    if (holder) result.push_back(*holder);
  }
  sort_by_time(result, samples);
  return result;
}

}  // namespace quillory::pipeline
