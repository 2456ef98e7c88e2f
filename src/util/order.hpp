// The orderings the pipeline sorts its lists by, so every stage that sorts
// before it picks, trims, merges or stores gets the same result.
//
// Rules shared by all of them: every sort is stable (equal elements keep
// their input order); times compare as signed 64-bit integers; reals by the
// IEEE 754-2008 totalOrder predicate (-NaN < -inf < negatives < -0.0 < +0.0 <
// positives < +inf < +NaN), an absent usefulness counting as exactly 0.5;
// texts byte by byte over their UTF-8, a prefix first, no case folding or
// locale. The frame picks are templates over any frame type with the members
// they read (`timestamp_ms`, `usefulness` as std::optional<double>,
// `sharpness`, `id`); they sort pointers and never reorder the frame list.
// Pure functions; any thread.
#pragma once

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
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

// Byte order, stable.
void sort_texts(std::vector<std::string>& texts);
// Byte order, then adjacent equal texts removed, leaving each text once.
void sort_unique_texts(std::vector<std::string>& texts);

// Replacement pairs (found, written): longer found text (in bytes) first.
// Pairs of equal length keep their input order.
void sort_by_found_length_desc(std::vector<std::pair<std::string, std::string>>& pairs);

// ---- model files ----

inline constexpr uint64_t kUnrankedSpeechModel = std::numeric_limits<uint64_t>::max();

// Preference of a speech-model file by its file name (case-sensitive
// search): "large-v3-turbo" 1, else "large-v3" 0, "medium" 2, "small" 3,
// "base" 4, "tiny" 5, tested in that order; anything else, no file name or a
// name that is not UTF-8 ranks kUnrankedSpeechModel. Lower is preferred.
uint64_t whisper_model_rank(const std::filesystem::path& path);

// Most preferred first; equal ranks keep the listing's order.
void sort_speech_models(std::vector<std::filesystem::path>& files);

struct LanguageModelFiles {
  std::optional<std::filesystem::path> model;      // first file not named "mmproj..."
  std::optional<std::filesystem::path> projector;  // first file named "mmproj..."
};
// Sorts the ".gguf" files of one folder by path and picks the model and the
// optional projector. A name that is not UTF-8 never counts as "mmproj...".
LanguageModelFiles choose_language_model_files(std::vector<std::filesystem::path> files);

// ---- frame picks ----

template <class F>
concept UsefulFrame = requires(const F& f) {
  { f.timestamp_ms } -> std::convertible_to<int64_t>;
  { f.usefulness } -> std::convertible_to<std::optional<double>>;
};
template <class F>
concept RatedFrame = UsefulFrame<F> && requires(const F& f) {
  { f.sharpness } -> std::convertible_to<double>;
  { f.id } -> std::convertible_to<std::string>;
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
// span / (2 * max(k, 1)) truncated; a span of zero or less gives 0, which
// skips nothing since distances are never negative.
inline uint64_t minimum_gap(int64_t start_ms, int64_t end_ms, size_t k) {
  if (end_ms <= start_ms) return 0;
  uint64_t span = distance(end_ms, start_ms);
  uint64_t parts = std::max<uint64_t>(k, 1);
  if (parts > std::numeric_limits<uint64_t>::max() / 2) return 0;
  return span / (2 * parts);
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

// Frame matching by rule: usefulness descending, then sharpness descending;
// picked greedily, skipping a candidate closer than span / (2 * max(k, 1))
// to any frame already picked, until k are picked; ids in timestamp order.
template <RatedFrame F>
std::vector<std::string> pick_frames_by_rule(std::vector<const F*> candidates, int64_t start_ms,
                                             int64_t end_ms, size_t k) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const F* a, const F* b) {
    auto by_use = total_order(usefulness_key(a->usefulness), usefulness_key(b->usefulness));
    if (by_use != 0) return by_use > 0;
    return total_order(a->sharpness, b->sharpness) > 0;
  });
  uint64_t gap = order_detail::minimum_gap(start_ms, end_ms, k);
  std::vector<const F*> picked;
  for (const F* candidate : candidates) {
    if (picked.size() >= k) break;
    bool too_close = std::any_of(picked.begin(), picked.end(), [&](const F* p) {
      return order_detail::distance(candidate->timestamp_ms, p->timestamp_ms) < gap;
    });
    if (!too_close) picked.push_back(candidate);
  }
  sort_frames_by_time(picked);
  std::vector<std::string> ids;
  ids.reserve(picked.size());
  for (const F* f : picked) ids.emplace_back(f->id);
  return ids;
}

}  // namespace quillory::util
