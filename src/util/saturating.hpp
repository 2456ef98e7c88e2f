// Sums and differences of millisecond times that hold at the ends of the
// signed 64-bit range instead of overflowing: times in planning records come
// from model replies and files and may be anything. Pure; any thread.
#pragma once

#include <cstdint>
#include <limits>

namespace quillory::util {

inline int64_t saturating_add(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace quillory::util
