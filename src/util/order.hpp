// The orderings the pipeline sorts its lists by, so every stage that sorts
// before it picks, trims, merges or stores gets the same result.
//
// Rules shared by all of them: every sort is stable (equal elements keep
// their input order); times compare as signed 64-bit integers; reals by the
// IEEE 754-2008 totalOrder predicate (-NaN < -inf < negatives < -0.0 < +0.0 <
// positives < +inf < +NaN), an absent usefulness counting as exactly 0.5.
// The frame picks are templates over any frame type with the members they
// read (`timestamp_ms`, `usefulness` as std::optional<double>); they sort
// pointers and never reorder the frame list.
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillory::util {

// ---- keys ----

// IEEE totalOrder of two reals; never unordered.
std::strong_ordering total_order(double a, double b);

inline constexpr double kAbsentUsefulness = 0.5;
inline double usefulness_key(const std::optional<double>& usefulness) {
  return usefulness.value_or(kAbsentUsefulness);
}

// ---- generic stable sorts ----

// Ascending by `key(element)` compared with <; equal keys keep their order.
template <class T, class Key>
void stable_sort_by(std::vector<T>& items, Key key) {
  std::stable_sort(items.begin(), items.end(),
                   [&](const T& a, const T& b) { return key(a) < key(b); });
}

// ---- frame picks ----

template <class F>
concept UsefulFrame = requires(const F& f) {
  { f.timestamp_ms } -> std::convertible_to<int64_t>;
  { f.usefulness } -> std::convertible_to<std::optional<double>>;
};

namespace order_detail {
// |a - b| without overflow.
inline uint64_t distance(int64_t a, int64_t b) {
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}
// (a + b) / 2 truncated toward zero, without overflow.
inline int64_t midpoint(int64_t a, int64_t b) {
  if ((a < 0) != (b < 0)) return (a + b) / 2;
  return a / 2 + b / 2 + (a % 2 + b % 2) / 2;
}
}  // namespace order_detail

// Timestamp ascending, stable.
template <UsefulFrame F>
void sort_frames_by_time(std::vector<const F*>& frames) {
  stable_sort_by(frames, [](const F* f) { return static_cast<int64_t>(f->timestamp_ms); });
}

// Fast article: usefulness descending, then distance from the section's
// midpoint ((start + end) / 2, truncated) ascending; the first k remain and
// come back in timestamp order.
template <UsefulFrame F>
std::vector<const F*> pick_fast_section_frames(std::vector<const F*> candidates, int64_t start_ms,
                                               int64_t end_ms, size_t k) {
  int64_t midpoint = order_detail::midpoint(start_ms, end_ms);
  std::stable_sort(candidates.begin(), candidates.end(), [&](const F* a, const F* b) {
    auto by_use = total_order(usefulness_key(a->usefulness), usefulness_key(b->usefulness));
    if (by_use != 0) return by_use > 0;
    return order_detail::distance(a->timestamp_ms, midpoint) <
           order_detail::distance(b->timestamp_ms, midpoint);
  });
  if (candidates.size() > k) candidates.resize(k);
  sort_frames_by_time(candidates);
  return candidates;
}

}  // namespace quillory::util
